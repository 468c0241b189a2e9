#pragma once

namespace daymark::test {

// The zones a date-bearing case runs in: Beijing's (where data is most
// often made), UTC, zones behind and ahead of it with and without summer
// time, and the two farthest apart (UTC+14 and UTC-11).
inline constexpr const char* kDateZones[]
    = { "Asia/Shanghai", "UTC", "America/New_York", "Europe/Berlin", "Pacific/Kiritimati", "Pacific/Pago_Pago" };

}
