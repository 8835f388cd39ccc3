#include "ogg_reader/parallel_page_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "ogg_codecs/ogg_page.h"
#include "platform/usable_cores.h"

namespace {
// The thread that takes the pages in keeps up with about this many workers; more only put more blocks in
// flight, which then leave the processor's cache before that thread reads them, and the scan gets slower
// (measured with bench/ogg_scan).
constexpr unsigned kMaxWorkers = 4;
// Blocks in flight per worker: one being scanned, one waiting for the stitcher.
constexpr std::size_t kSlotsPerWorker = 2;
}  // namespace

unsigned ParallelPageScan::WorkersForMachine() {
    const unsigned cores = UsableCores();
    if (cores <= 1) return 0;
    return std::min(cores - 1, kMaxWorkers);
}

ParallelPageScan::ParallelPageScan(int fd, std::int64_t from, std::int64_t fileSize, unsigned workers,
                                   std::size_t block)
    : descriptor(fd),
      start(from),
      size(std::max(fileSize, from)),
      blockSize(std::max<std::size_t>(block, 1)),
      blockCount((size - start + static_cast<std::int64_t>(blockSize) - 1) /
                 static_cast<std::int64_t>(blockSize)) {
    workers = std::max(workers, 1u);
    slots.resize(kSlotsPerWorker * workers);
    // Tell the kernel to read ahead: a file not in the page cache then comes at the device's speed.
    ::posix_fadvise(descriptor, start, size - start, POSIX_FADV_SEQUENTIAL);
    threads.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
    } catch (...) {
        // Fewer threads than asked still scan the whole file; none at all cannot.
        if (threads.empty()) throw;
    }
}

ParallelPageScan::~ParallelPageScan() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (auto& t : threads) t.join();
}

void ParallelPageScan::Work() {
    for (;;) {
        std::int64_t block;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return stopping || nextBlock >= blockCount ||
                       nextBlock < consumed + static_cast<std::int64_t>(slots.size());
            });
            if (stopping || nextBlock >= blockCount) return;
            block = nextBlock++;
        }
        Slot& slot = slots[static_cast<std::size_t>(block % static_cast<std::int64_t>(slots.size()))];
        Fill(slot, block);
        {
            std::lock_guard lock(mutex);
            slot.block = block;
            slot.ready = true;
        }
        changed.notify_all();
    }
}

void ParallelPageScan::Fill(Slot& slot, std::int64_t block) {
    const std::int64_t begin = BlockBegin(block);
    const std::int64_t end = std::min(size, begin + static_cast<std::int64_t>(blockSize));
    // The block and one longest page behind it: every page that starts in the block is whole in the data.
    const std::int64_t dataEnd = std::min(size, end + static_cast<std::int64_t>(kOggPageLargestSize));
    const auto want = static_cast<std::size_t>(dataEnd - begin);
    slot.readFailed = false;
    try {
        if (slot.data.size() < want) slot.data.resize(want);
    } catch (...) {
        slot.readFailed = true;
        slot.size = 0;
        return;
    }
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(descriptor, slot.data.data() + got, want - got,
                                  static_cast<off_t>(begin) + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    slot.size = got;
    // A file that ends early (cut while being opened, or a read error) ends where the data end.
    slot.readFailed = got < want;
    try {
        ScanBlock(slot.data.data(), begin, got, begin, end, dataEnd >= size || slot.readFailed, &slot.scan);
    } catch (...) {
        slot.readFailed = true;
        slot.size = 0;
        slot.scan = BlockScan{};
    }
}

ParallelPageScan::Result ParallelPageScan::Run(const std::function<bool(const StitchedPage&)>& take) {
    OggPageStitcher stitcher(start);
    for (std::int64_t block = 0; block < blockCount; ++block) {
        Slot& slot = slots[static_cast<std::size_t>(block % static_cast<std::int64_t>(slots.size()))];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.ready && slot.block == block; });
        }
        const std::int64_t begin = BlockBegin(block);
        const std::int64_t end = std::min(size, begin + static_cast<std::int64_t>(blockSize));
        const bool reachesEnd = begin + static_cast<std::int64_t>(slot.size) >= size || slot.readFailed;
        const OggPageStitcher::Outcome outcome =
            stitcher.Stitch(slot.data.data(), begin, slot.size, end, reachesEnd, slot.scan, take);
        // Nothing of the slot is read once it is given back: a worker fills it with a later block.
        const bool readFailed = slot.readFailed;
        {
            std::lock_guard lock(mutex);
            slot.ready = false;
            consumed = block + 1;
        }
        changed.notify_all();
        if (outcome == OggPageStitcher::Outcome::Stopped) return Result::Stopped;
        if (outcome == OggPageStitcher::Outcome::End || readFailed) break;
    }
    return Result::Complete;
}
