// HTTP dates: the one fixed form written into header lines and cookies, a tolerant
// reader of the usual internet date forms, and the local time zone's offset.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "Lib/System/BkException.h"
#include "platform/rtl/DateTime.h"

namespace blinket {

class EBkFailedToRetreiveTimeZoneInfo
    : public EBkClass<EBkFailedToRetreiveTimeZoneInfo, EBkException> {
public:
    using EBkClass::EBkClass;
};

// "Sun, 06 Nov 1994 08:49:37 GMT". The value is written as it is: callers that
// want universal time pass universal time.
std::string FormatHTTPDate(TDateTime value);

// Reads the preferred form, the dashed two-digit-year form and the asctime form,
// with optional AM/PM and a "+hhmm"/"-hhmm" zone; the result is local time. An
// empty text gives 0; unreadable text gives the local offset, never an error.
TDateTime ParseHTTPDate(std::string_view text);

// Like ParseHTTPDate, but false (and value untouched) when the date part cannot be read.
bool TryParseHTTPDate(std::string_view text, TDateTime& value);

// Local time minus universal time, in days, from the OS time-zone state.
// Raises EBkFailedToRetreiveTimeZoneInfo when the OS cannot say.
TDateTime LocalTimeOffset();

}  // namespace blinket
