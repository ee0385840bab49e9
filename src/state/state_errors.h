#pragma once

#include <stdexcept>
#include <string>

// Thrown when an entry that start-up must override is read without an override;
// the message is e.g. "panelAdapterProvider must be overridden".
class UnimplementedError : public std::logic_error {
public:
    explicit UnimplementedError(const std::string &message) : std::logic_error(message) {}
};

// Thrown by Ref operations and pending future reads once the container is gone.
class ContainerDisposedError : public std::runtime_error {
public:
    ContainerDisposedError() : std::runtime_error("state container disposed") {}
};
