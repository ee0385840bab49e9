#pragma once

#include <QString>

#include <exception>

// The text form of a failure, the one way every module turns an exception
// into text. Our own failures carry their text form in what() (a panel
// failure "Exception: " + its message, an HTTP failure its URL-free form,
// the engine's and the rule-set service's failures their Chinese message), so
// this is what() read as UTF-8; anything that is not a std::exception reads
// "未知错误".
QString exceptionText(const std::exception &error);
QString exceptionText(std::exception_ptr error);
