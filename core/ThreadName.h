#pragma once

#include <string>

// Names the calling thread for debuggers and top; Linux keeps 15 bytes.
void setThreadName(const std::string& name);
