#pragma once

#include <cstddef>
#include <string_view>

// Sends the whole buffer on a connected socket, again and again until all of
// it is out or a send fails. MSG_NOSIGNAL keeps a peer that has gone from
// raising SIGPIPE. Returns true when every byte was sent.
bool sendAll(int socket, const void* data, std::size_t length);
bool sendAll(int socket, std::string_view text);
