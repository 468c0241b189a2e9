#pragma once

#include <string>

namespace daymark {

// The domain of transport failures and its codes (the values the phone
// platform reports, so that code comparing them reads the same).
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

enum NSURLErrorCode : int {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
};

// A failure as a value: domain and code for programs, a description for
// people, and the underlying reason where one is known.
class NSError {
public:
    NSError(std::string domain, int code, std::string localizedDescription, std::string localizedFailureReason = {});

    const std::string& domain() const { return m_domain; }
    int code() const { return m_code; }
    const std::string& localizedDescription() const { return m_description; }
    // Empty when there is nothing to add to the description.
    const std::string& localizedFailureReason() const { return m_failureReason; }

private:
    std::string m_domain;
    int m_code { 0 };
    std::string m_description;
    std::string m_failureReason;
};

// What a person is told of a request that brought nothing to read, as the
// key of the application's strings table: "Server did not answer" when
// the server kept silent past the time-out, "Can not connect to server"
// for the other transport failures (refused, unknown host, connection
// lost, no secure connection). Nothing for a cancelled request, nor for
// an answer that came but could not be read (a broken reply, one too long,
// an endless redirect, or an error of another domain).
const char* transportFailureKey(const NSError& error);

}
