/*
 * Cuts the name to 15 bytes, the most pthread_setname_np accepts.
 */
#include "core/ThreadName.h"

#include <pthread.h>

void setThreadName(const std::string& name) {
    constexpr std::size_t limit = 15;
    pthread_setname_np(pthread_self(), name.substr(0, limit).c_str());
}
