#pragma once

#include "core/ServerEvent.h"

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object per line, as ftpserve prints them.
namespace JsonLine {

// A JSON string literal, quotes included.
std::string quoted(std::string_view text);

// The event as {"event":"<case>",...fields by their names}.
std::string event(const ServerEvent& event);

// A transcript line: {"event":"transcript","time":...,"client":...,"outcome":...,
// "command":...,"reply":...} for a reply, or with "note" (and "name",
// "detail", "value", "limit") for a note.
std::string transcript(const TranscriptLine& line);

std::string listening(const std::string& interfaceName, std::uint16_t port);

} // namespace JsonLine
