#pragma once

#include <exception>
#include <string>

namespace platform {

using AnsiString = std::string;  // 8-bit text in the ANSI code page

// Base of every error the suite raises; carries the text shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// The silent abort: ends the current command without a message.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// An internal consistency check failed: a broken invariant, no user text.
class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(const std::string& what) : Exception("Assertion failed: " + what) {}
};

// The text of a caught error; empty for one that carries none.
inline std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// Raises EAssertionFailed when the condition does not hold.
inline void Assert(bool condition, const char* what) {
    if (!condition)
        throw EAssertionFailed(what);
}

}  // namespace platform
