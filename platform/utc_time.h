// The calendar time in UTC of a moment, by the platform's thread-safe call.
#ifndef PINGBASE_UTC_TIME_H
#define PINGBASE_UTC_TIME_H

#include <ctime>

std::tm UtcTime(std::time_t t);

#endif
