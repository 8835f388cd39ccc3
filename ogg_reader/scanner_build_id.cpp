/*
 * Finds the GNU build ID of the module that contains ScannerBuildId by walking the program headers
 * of the loaded modules. dl_iterate_phdr hands VisitModule a Search that carries the address in
 * and the ID out; once a module's load segment covers that address, BuildIdInNotes reads its note
 * segments until one yields an ID.
 */
#include "ogg_reader/scanner_build_id.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

struct Search {
    const void* address = nullptr;  // an address inside the module looked for
    std::vector<std::uint8_t> id;
};

// Note entries are aligned to 4 bytes within a PT_NOTE segment.
constexpr std::size_t Aligned4(std::size_t n) {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

std::vector<std::uint8_t> BuildIdInNotes(const std::uint8_t* notes, std::size_t size) {
    std::size_t pos = 0;
    while (size - pos >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + pos, sizeof header);
        pos += sizeof header;
        const std::size_t nameSize = Aligned4(header.n_namesz);
        const std::size_t descSize = Aligned4(header.n_descsz);
        // Comparing by subtraction keeps a huge length from wrapping a sum. It also holds pos at
        // or below size, which the unsigned size - pos in the loop condition relies on.
        if (nameSize > size - pos || descSize > size - pos - nameSize) break;
        // The name length of 4 counts the zero that ends "GNU", so memcmp compares it too.
        const bool gnu = header.n_namesz == 4 && std::memcmp(notes + pos, "GNU", 4) == 0;
        if (gnu && header.n_type == NT_GNU_BUILD_ID)
            return {notes + pos + nameSize, notes + pos + nameSize + header.n_descsz};
        pos += nameSize + descSize;
    }
    return {};
}

int VisitModule(dl_phdr_info* module, std::size_t, void* data) {
    Search& search = *static_cast<Search*>(data);
    const auto address = reinterpret_cast<ElfW(Addr)>(search.address);
    bool holds = false;
    for (ElfW(Half) i = 0; i < module->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = module->dlpi_phdr[i];
        const ElfW(Addr) start = module->dlpi_addr + segment.p_vaddr;
        // Testing address >= start first keeps the unsigned difference from wrapping for a segment
        // above the address.
        holds = segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz;
    }
    if (!holds) return 0;
    for (ElfW(Half) i = 0; i < module->dlpi_phnum && search.id.empty(); ++i) {
        const ElfW(Phdr)& segment = module->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        search.id = BuildIdInNotes(reinterpret_cast<const std::uint8_t*>(module->dlpi_addr + segment.p_vaddr),
                                   segment.p_memsz);
    }
    return 1;  // the module is found: stop
}

}  // namespace

const std::vector<std::uint8_t>& ScannerBuildId() {
    // The walk runs once, on the first call; later calls return the same vector.
    static const std::vector<std::uint8_t> id = [] {
        Search search;
        search.address = reinterpret_cast<const void*>(&ScannerBuildId);
        dl_iterate_phdr(VisitModule, &search);
        return search.id;
    }();
    return id;
}
