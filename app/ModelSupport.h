#pragma once

#include <QString>

#include <string>
#include <utility>

// Small helpers shared by the model and its activity.
namespace ModelSupport {

// Stores the value; true when it differs from the one it replaced.
template <typename T> bool assign(T& field, T value) {
    bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Visits a std::variant with one lambda per case.
template <typename... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <typename... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace ModelSupport
