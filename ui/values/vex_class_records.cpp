#include "ui/values/vex_class_records.h"

#include "ui/values/vex_host.h"

namespace {
// Days since 1970-01-01 of a civil date (month 1-12).
int64_t CrDaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// Which of two records is later: -1, 0 or 1 (by date, then time).
int CrCompareDays(const VexDateRecord& a, const VexDateRecord& b) {
    const int64_t da = CrDaysFromCivil(a.year, int64_t(a.month) + 1, a.day);
    const int64_t db = CrDaysFromCivil(b.year, int64_t(b.month) + 1, b.day);
    return da < db ? -1 : da > db ? 1 : 0;
}
} // namespace

VexDate* VexDate::Create(const int32_t arguments[7]) {
    auto* date = new VexDate();
    if (!date) return nullptr;
    const VexUserFunctions* host = VexHost_table();
    if (host && host->DateTime) {
        host->DateTime(&date->local_.second, 1);
        host->DateTime(&date->universal_.second, 0);
    } else {
        VexHost_trace("Vex: no date from the host, the date is 1970-01-01\n");
        date->local_.day = date->universal_.day = 1;
        date->local_.year = date->universal_.year = 1970;
    }
    // The offset is the local hour less the universal one, corrected by a day when the two
    // fall on different dates (universal later: the zone lies west, so a day is taken off).
    date->zoneHours_ = date->local_.hour - date->universal_.hour;
    const int order = CrCompareDays(date->universal_, date->local_);
    if (order > 0) date->zoneHours_ -= 24;
    if (order < 0) date->zoneHours_ += 24;
    int32_t* fields[7] = {&date->local_.year,       &date->local_.month,  &date->local_.day,
                          &date->local_.hour,       &date->local_.minute, &date->local_.second,
                          &date->local_.millisecond};
    for (int k = 0; k < 7; ++k)
        if (arguments[k] != -1) *fields[k] = arguments[k];
    date->Recompute();
    return date;
}

namespace {
bool CrLeapYear(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
int32_t CrDaysInMonth(int32_t month, int32_t year) {
    if (month == 1) return CrLeapYear(year) ? 29 : 28;
    if (month == 3 || month == 5 || month == 8 || month == 10) return 30;
    return 31;
}
void CrShift(const VexDateRecord& from, VexDateRecord& to, int32_t shift) {
    to.year = from.year;
    to.month = from.month;
    to.day = from.day;
    const int64_t hours = int64_t(from.hour) - shift;
    to.hour = static_cast<int32_t>(hours);
    if (hours > 23) {
        to.hour = static_cast<int32_t>(hours % 24);
        if (++to.day > CrDaysInMonth(from.month, from.year)) {
            to.day = 1;
            if (++to.month > 11) {
                to.month = 0;
                ++to.year;
            }
        }
    } else if (hours < 0) {
        to.hour = static_cast<int32_t>(hours + 24);
        if (--to.day < 1) {
            if (--to.month < 0) {
                to.month = 11;
                --to.year;
            }
            to.day = CrDaysInMonth(to.month, to.year);
        }
    }
    to.minute = from.minute;
    to.second = from.second;
    to.millisecond = from.millisecond;
}
} // namespace

void VexDate::Recompute(bool fromLocal) {
    if (fromLocal)
        CrShift(local_, universal_, zoneHours_);
    else
        CrShift(universal_, local_, -zoneHours_);
}

VexTextFormat* VexTextFormat::Create(const QVStringC& font, float size, int32_t colour,
                                     int32_t mode) {
    auto* format = new VexTextFormat();
    if (!format) return nullptr;
    format->font_ = font;
    format->size_ = size;
    format->colour_ = colour;
    format->mode_ = mode;
    return format;
}

VexBoundObject* VexBoundObject::Create(uint32_t kind, VexValue* bound) {
    auto* object = new VexBoundObject(kind);
    if (object && bound) VexTagged_store(object->bound_, bound);
    return object;
}

VexBoundObject::~VexBoundObject() {
    if (bound_ > 1 && !VexTagged_isCollectable(bound_)) VexTagged_value(bound_)->Release();
}

VexValue* VexBoundObject::GetMemberAt(int index) {
    if (index < hash_.SlotCount()) return hash_.CollectableAt(index);
    return VexTagged_isCollectable(bound_) ? VexTagged_value(bound_) : nullptr;
}

void VexBoundObject::ReleaseMembers() {
    hash_.ReleaseMembers();
    if (bound_ > 1 && VexTagged_isCollectable(bound_)) {
        VexValue* held = VexTagged_value(bound_);
        bound_ = 0;
        held->Release();
    }
}
