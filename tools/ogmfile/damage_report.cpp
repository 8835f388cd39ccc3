/*
 * Copies a file's damage report out of the component into plain values and puts it into words.
 * ReadDamage fills the totals, with the damage kind as array index, and then the list of entries.
 * Empty and Summary look at the totals alone, so they do not depend on how many entries were
 * listed.
 */
#include "tools/ogmfile/damage_report.h"

#include "component/ogm_file_extension.h"
#include "platform/bstr.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/tool_error.h"

namespace {
// Only 1 takes the singular form; 0 would read "0 bytes".
std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

// A kind counts as present by its count; the amount is not looked at.
bool ReportedDamage::Empty() const {
    for (const Total& t : totals)
        if (t.count) return false;
    return true;
}

// The order of the parts is the order of the tests below. One granule not taken and two short
// streams give "1 page's granule not taken, 2 streams cut short".
std::string ReportedDamage::Summary() const {
    std::string line;
    const auto part = [&line](const std::string& text) {
        if (!line.empty()) line += ", ";
        line += text;
    };
    if (const Total& t = totals[KrellDamageChecksum]; t.count)
        part(Plural(t.count, "page failed its", "pages failed their") + " checksum");
    // The count decides whether the part appears, the amount is what it prints: 2 finds totalling
    // 1200 bytes read "1200 bytes of junk".
    if (const Total& t = totals[KrellDamageJunk]; t.count)
        part(Plural(t.amount, "byte", "bytes") + " of junk");
    if (const Total& t = totals[KrellDamageGranuleNotTaken]; t.count)
        part(Plural(t.amount, "page's granule", "pages' granules") + " not taken");
    if (const Total& t = totals[KrellDamageCutShort]; t.count)
        part(Plural(t.count, "stream", "streams") + " cut short");
    if (const Total& t = totals[KrellDamageSerialReused]; t.count)
        part(Plural(t.amount, "byte", "bytes") + " not read after a stream begins again");
    return line;
}

// Returns string literals, so the caller frees nothing; a kind without a case gives "unknown".
const char* DamageKindName(LONG kind) {
    switch (kind) {
        case KrellDamageJunk:
            return "junk";
        case KrellDamageChecksum:
            return "checksum";
        case KrellDamageGranuleNotTaken:
            return "granule_not_taken";
        case KrellDamageCutShort:
            return "cut_short";
        case KrellDamageSerialReused:
            return "serial_reused";
    }
    return "unknown";
}

ReportedDamage ReadDamage(IOGMFile3* component) {
    ComPtr<IKrellOGMFileExtension> extension = QueryAs<IKrellOGMFileExtension>(component);
    if (!extension) throw ToolError("the component gives no damage report");
    ReportedDamage damage;
    // The kinds are taken to run from 0 without gaps up to the array's size. A new kind needs a
    // larger array, a part in Summary and a case in DamageKindName.
    for (LONG kind = 0; kind < static_cast<LONG>(damage.totals.size()); ++kind) {
        ReportedDamage::Total& t = damage.totals[static_cast<std::size_t>(kind)];
        // LONGLONG and std::int64_t can be distinct types of the same width, so the call fills
        // locals that are then assigned.
        LONGLONG count = 0, amount = 0;
        Check(extension->GetDamageTotal(kind, &count, &amount), "GetDamageTotal");
        t.count = count;
        t.amount = amount;
    }
    LONG count = 0;
    Check(extension->get_damageEntryCount(&count), "damageEntryCount");
    for (LONG i = 0; i < count; ++i) {
        ReportedDamage::Entry e;
        LONGLONG offset = 0, serial = -1;
        BStr description;
        Check(extension->GetDamageEntry(i, &e.kind, &offset, &serial, &e.timeMs,
                                        description.ReleaseAndGetAddressOf()),
              "GetDamageEntry");
        e.offset = offset;
        e.serial = serial;
        e.description = description.Utf8();
        damage.entries.push_back(std::move(e));
    }
    return damage;
}
