#pragma once

#include "core/Uuid.h"

#include <chrono>
#include <cstdint>
#include <string>

// One stored upload. Its identity in lists is `id`; equality covers all fields.
struct ReceivedFile {
    Uuid id;
    std::string name;      // as the client sent it
    std::string savedName; // as stored in the folder; differs when the name was taken
    std::int64_t size = 0;
    std::chrono::system_clock::time_point date;
    std::string client;

    // A fresh record with a new id and the current time.
    static ReceivedFile make(std::string name, std::string savedName, std::int64_t size, std::string client) {
        return ReceivedFile{
            Uuid::random(),   std::move(name), std::move(savedName), size, std::chrono::system_clock::now(),
            std::move(client)};
    }

    friend bool operator==(const ReceivedFile&, const ReceivedFile&) = default;
};
