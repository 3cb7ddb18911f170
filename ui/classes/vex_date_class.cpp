// The members of script dates: getters of the local and universal records, setters that write
// one record and bring the other in line, and the text form.
#include "ui/classes/vex_class_parts.h"
#include "ui/values/vex_class_records.h"
#include "ui/values/vex_host.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

// One cache serves every date: the receiver reaches a method as its self argument, so the
// functions need no date of their own. Slots are indexed by the keyword ids below, which must stay
// under kSlots.
VexNativeMethodCache VexDateClass::cache;

namespace {
// The order carries meaning. Ids start at 1 because Find answers 0 for an unknown name. The
// universal getters and the universal setters each form an unbroken run that DtGet and DtSet test
// as a range, kDtSetDate is the first setter, and kDtSetYear ends the ids that DtCallOf covers.
enum : int {
    kDtGetDate = 1,
    kDtGetDay,
    kDtGetFullYear,
    kDtGetHours,
    kDtGetMilliseconds,
    kDtGetMinutes,
    kDtGetMonth,
    kDtGetSeconds,
    kDtGetTime,
    kDtGetTimezoneOffset,
    kDtGetUTCDate,
    kDtGetUTCDay,
    kDtGetUTCFullYear,
    kDtGetUTCHours,
    kDtGetUTCMilliseconds,
    kDtGetUTCMinutes,
    kDtGetUTCMonth,
    kDtGetUTCSeconds,
    kDtGetYear,
    kDtSetDate,
    kDtSetFullYear,
    kDtSetHours,
    kDtSetMilliseconds,
    kDtSetMinutes,
    kDtSetMonth,
    kDtSetSeconds,
    kDtSetTime,
    kDtSetUTCDate,
    kDtSetUTCFullYear,
    kDtSetUTCHours,
    kDtSetUTCMilliseconds,
    kDtSetUTCMinutes,
    kDtSetUTCMonth,
    kDtSetUTCSeconds,
    kDtSetYear,
    kDtToString,
    kDtUTC,
};
constexpr VexKeywordTable::Entry kDtKeywords[] = {{"getDate", kDtGetDate},
                                                  {"getDay", kDtGetDay},
                                                  {"getFullYear", kDtGetFullYear},
                                                  {"getHours", kDtGetHours},
                                                  {"getMilliseconds", kDtGetMilliseconds},
                                                  {"getMinutes", kDtGetMinutes},
                                                  {"getMonth", kDtGetMonth},
                                                  {"getSeconds", kDtGetSeconds},
                                                  {"getTime", kDtGetTime},
                                                  {"getTimezoneOffset", kDtGetTimezoneOffset},
                                                  {"getUTCDate", kDtGetUTCDate},
                                                  {"getUTCDay", kDtGetUTCDay},
                                                  {"getUTCFullYear", kDtGetUTCFullYear},
                                                  {"getUTCHours", kDtGetUTCHours},
                                                  {"getUTCMilliseconds", kDtGetUTCMilliseconds},
                                                  {"getUTCMinutes", kDtGetUTCMinutes},
                                                  {"getUTCMonth", kDtGetUTCMonth},
                                                  {"getUTCSeconds", kDtGetUTCSeconds},
                                                  {"getYear", kDtGetYear},
                                                  {"setDate", kDtSetDate},
                                                  {"setFullYear", kDtSetFullYear},
                                                  {"setHours", kDtSetHours},
                                                  {"setMilliseconds", kDtSetMilliseconds},
                                                  {"setMinutes", kDtSetMinutes},
                                                  {"setMonth", kDtSetMonth},
                                                  {"setSeconds", kDtSetSeconds},
                                                  {"setTime", kDtSetTime},
                                                  {"setUTCDate", kDtSetUTCDate},
                                                  {"setUTCFullYear", kDtSetUTCFullYear},
                                                  {"setUTCHours", kDtSetUTCHours},
                                                  {"setUTCMilliseconds", kDtSetUTCMilliseconds},
                                                  {"setUTCMinutes", kDtSetUTCMinutes},
                                                  {"setUTCMonth", kDtSetUTCMonth},
                                                  {"setUTCSeconds", kDtSetUTCSeconds},
                                                  {"setYear", kDtSetYear},
                                                  {"toString", kDtToString},
                                                  {"UTC", kDtUTC}};
const VexKeywordTable kDtTable(kDtKeywords, sizeof kDtKeywords / sizeof kDtKeywords[0]);

// Brings a remainder into 0..b-1 for a positive b: -30 % 7 is -2 in C++, and adding 7 gives 5. The
// 64-bit parameters let callers pass differences of 32-bit values without overflow.
int32_t DtMod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return static_cast<int32_t>(r < 0 ? r + b : r);
}
bool DtLeap(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The weekday (0 Sunday) by the doomsday rule. Remainders are taken as 0..n-1 so that years
// before 0 give a weekday too.
int32_t DtWeekday(int32_t year, int32_t month, int32_t day) {
    // The anchor weekdays of the 1900s, 2000s, 2100s and 2200s: Wednesday, Tuesday, Sunday and
    // Friday. The pattern repeats every four centuries, so 2024 has century 20, index 1 and anchor
    // 2, while 1850 has century 18, index 3 and anchor 5.
    static const int kAnchors[4] = {3, 2, 0, 5};
    const int32_t century = year / 100;
    const int32_t yy = year % 100;
    const int index = century >= 19 ? DtMod(century - 19, 4) : DtMod(4 - DtMod(19 - century, 4), 4);
    const bool leap = DtLeap(year);
    // One day of each month that falls on the year's doomsday; January and February move on by one
    // in a leap year. Setters store months unchecked, so one outside the table takes month + 1
    // rather than an index past its end.
    static const int kDoomsdays[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
    int64_t doomsday = month >= 0 && month < 12 ? kDoomsdays[month] : int64_t(month) + 1;
    if (leap && (month == 0 || month == 1)) ++doomsday;
    int64_t d = day;
    // A day before the doomsday moves forward by whole weeks until it is past it, which keeps its
    // weekday. January 1 against 31 becomes 31 - 2 + 7 = 36, and 36 is 1 plus five weeks.
    if (doomsday > d) d = doomsday - DtMod(doomsday - d, 7) + 7;
    // For 15 March 2024 the year's doomsday is (2 + 24 + 6) mod 7 = 4, a Thursday. March's entry
    // is 7, so day 15 adds 8 mod 7 = 1, and the result is 5, Friday.
    return DtMod(DtMod(int64_t(kAnchors[index]) + yy + yy / 4, 7) + DtMod(d - doomsday, 7), 7);
}

VexDate* DtOf(VexValue* v) {
    return v && v->isDate() ? static_cast<VexDate*>(v->c_object()) : nullptr;
}

VexValue* DtGet(VexValue* self, int id) {
    VexDate* date = DtOf(self);
    if (!date) return VexExtObject::GetUndefinedValue();
    const bool utc = id >= kDtGetUTCDate && id <= kDtGetUTCSeconds;
    const VexDateRecord& r = utc ? date->Universal() : date->Local();
    int32_t v = 0;
    switch (id) {
    case kDtGetDate:
    case kDtGetUTCDate:
        v = r.day;
        break;
    case kDtGetDay:
    case kDtGetUTCDay:
        v = DtWeekday(r.year, r.month, r.day);
        break;
    case kDtGetFullYear:
    case kDtGetUTCFullYear:
        v = r.year;
        break;
    case kDtGetHours:
    case kDtGetUTCHours:
        v = r.hour;
        break;
    case kDtGetMilliseconds:
    case kDtGetUTCMilliseconds:
        v = r.millisecond;
        break;
    case kDtGetMinutes:
    case kDtGetUTCMinutes:
        v = r.minute;
        break;
    case kDtGetMonth:
    case kDtGetUTCMonth:
        v = r.month;
        break;
    case kDtGetSeconds:
    case kDtGetUTCSeconds:
        v = r.second;
        break;
    case kDtGetTimezoneOffset:
        v = std::abs(date->TimeZoneHours()) * 60;
        break;
    case kDtGetYear:
        // Unsigned arithmetic wraps where a signed subtraction could overflow for a year near the
        // lowest int; 2024 gives 124 and 1899 gives -1.
        v = static_cast<int32_t>(static_cast<uint32_t>(r.year) - 1900u);
        break;
    default:
        v = 0;
        break; // getTime
    }
    return VexInteger::Create(v);
}

// Setters: one field (setFullYear also month and day when given), then the other record.
VexValue* DtSet(VexValue* self, int count, int id) {
    VexDate* date = DtOf(self);
    if (!date || count < 1) return VexExtObject::GetUndefinedValue();
    const bool utc = id >= kDtSetUTCDate && id <= kDtSetUTCSeconds;
    VexDateRecord& r = utc ? date->MutableUniversal() : date->MutableLocal();
    const int32_t v = VexArgs::Int(0);
    switch (id) {
    case kDtSetDate:
    case kDtSetUTCDate:
        r.day = v;
        break;
    case kDtSetHours:
    case kDtSetUTCHours:
        r.hour = v;
        break;
    case kDtSetMilliseconds:
    case kDtSetUTCMilliseconds:
        r.millisecond = v;
        break;
    case kDtSetMinutes:
    case kDtSetUTCMinutes:
        r.minute = v;
        break;
    case kDtSetMonth:
    case kDtSetUTCMonth:
        r.month = v;
        break;
    case kDtSetSeconds:
    case kDtSetUTCSeconds:
        r.second = v;
        break;
    case kDtSetYear:
        r.year = v;
        break;
    case kDtSetFullYear:
    case kDtSetUTCFullYear:
        r.year = v;
        // Omitted arguments leave their fields alone: setFullYear(2024, 1) writes the year and
        // February but keeps the day.
        if (count >= 2) r.month = VexArgs::Int(1);
        if (count >= 3) r.day = VexArgs::Int(2);
        break;
    default:
        return VexInteger::Create(0); // setTime changes nothing
    }
    // The flag is true when the local record was the one written and false when it was the
    // universal one, so the edited record is the source. Without this step the getters of the
    // other record would keep reporting the old date.
    date->Recompute(!utc);
    return VexInteger::Create(0);
}

// A month outside 0-11 has no name: the text form is refused rather than read past the table.
VexValue* DtToString(VexValue* self, int) {
    VexDate* date = DtOf(self);
    if (!date) return VexExtObject::GetUndefinedValue();
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const VexDateRecord& r = date->Local();
    if (r.month < 0 || r.month > 11) {
        VexHost_trace("Vex: Date.toString: month %d is outside 0-11\n", r.month);
        return VexExtObject::GetUndefinedValue();
    }
    const int zone = date->TimeZoneHours();
    char text[128];
    // The sign is printed on its own, so the hours go in as a magnitude: zone -5 gives GMT-0500. A
    // sample result is Fri Mar 15 09:05:00 GMT+0200 2024.
    std::snprintf(text, sizeof text, "%s %s %d %02d:%02d:%02d GMT%c%02d00 %d",
                  kDays[DtWeekday(r.year, r.month, r.day)], kMonths[r.month], r.day, r.hour,
                  r.minute, r.second, zone >= 0 ? '+' : '-', std::abs(zone), r.year);
    return VexString::Create(QVStringC(text));
}

template <int Id> VexValue* DtGetCall(VexValue* self, int) {
    return DtGet(self, Id);
}
template <int Id> VexValue* DtSetCall(VexValue* self, int count) {
    return DtSet(self, count, Id);
}
// A native receives only self and an argument count, so each id needs a function of its own. This
// fold compares the id with Ids + 1 for each member of the sequence and picks the matching
// instantiation: id 19 becomes DtGetCall, and id 20, kDtSetDate, becomes DtSetCall. An id that
// matches nothing keeps the do-nothing native.
template <int... Ids> constexpr VexNativeCall DtCallOf(int id, std::integer_sequence<int, Ids...>) {
    VexNativeCall call = VexClasses_noBehaviour;
    ((id == Ids + 1 ? void(call = Ids + 1 < kDtSetDate ? DtGetCall<Ids + 1> : DtSetCall<Ids + 1>)
                    : void()),
     ...);
    return call;
}

VexNativeCall DtMethod(int id) {
    if (id == kDtToString) return DtToString;
    if (id == kDtUTC) return VexClasses_noBehaviour;
    return DtCallOf(id, std::make_integer_sequence<int, kDtSetYear>());
}
} // namespace

// Null answers a null self, an unknown name or a function that could not be made. The kind of self
// is left to the getters, setters and toString, which test it when called.
VexValue* VexDateClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    const int id = kDtTable.Find(name);
    return id ? cache.Get(id, DtMethod(id)) : nullptr;
}
