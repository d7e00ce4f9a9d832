#pragma once

#include <QString>
#include <exception>
#include <string>

namespace olto {

// A failure with a domain and a code; the message is the description shown to users and logs.
class OltoError : public std::exception {
public:
    OltoError(QString domain, int code, QString message)
        : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)),
          m_what(m_message.toStdString()) {}

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_message;
    std::string m_what;
};

// Work stopped because its token was cancelled; never shown to the user.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// The description of any exception, for messages built from a caught failure.
QString describeException(std::exception_ptr error);

} // namespace olto
