// The parallel open-time scan's machinery: worker threads read the file in blocks and find the pages that
// start in each (ScanBlock); the calling thread stitches the blocks in file order (OggPageStitcher) and hands
// every page on, so whatever it does with them (the catalogue, the indexes, the progress events) happens on
// that thread in file order, exactly as in the sequential scan.
//
// Memory: a fixed window of blocks in flight, each the block size plus one longest page.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ogg_reader/ogg_block_scanner.h"
#include "ogg_reader/ogg_page_stitcher.h"
#include "ogg_reader/page_aligned_allocator.h"

// How Parse scans a file.
struct OggScanOptions {
    enum class Mode {
        Automatic,   // in parallel when the machine has more than one core and the file several blocks
        Sequential,  // through the libogg sync layer alone
        Parallel,    // in parallel whatever the file's size
    };
    Mode mode = Mode::Automatic;
    unsigned workers = 0;       // 0: from the cores this process may run on
    std::size_t blockSize = 0;  // 0: the default
};

class ParallelPageScan {
  public:
    static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
    // Worker threads that help on this machine: one core stays for the thread that handles the pages.
    static unsigned WorkersForMachine();

    // Scans the bytes [start, size) of the file behind `descriptor` (not owned; it must stay open).
    ParallelPageScan(int descriptor, std::int64_t start, std::int64_t size, unsigned workers,
                     std::size_t blockSize);
    // Stops the workers (each finishes at most the block in hand) and waits for them.
    ~ParallelPageScan();
    ParallelPageScan(const ParallelPageScan&) = delete;
    ParallelPageScan& operator=(const ParallelPageScan&) = delete;

    enum class Result {
        Complete,  // every page was handed on (a read that fails ends the file there, as in the sequential
                   // scan)
        Stopped,   // `take` returned false
    };
    // Hands every page in file order to `take` on the calling thread; false from it stops the scan.
    Result Run(const std::function<bool(const StitchedPage&)>& take);

  private:
    struct Slot {
        std::vector<unsigned char, PageAlignedAllocator<unsigned char>> data;
        std::size_t size = 0;
        BlockScan scan;
        std::int64_t block = -1;  // the block whose result the slot holds; -1 while being filled
        bool ready = false;
        bool readFailed = false;
    };
    void Work();
    void Fill(Slot& slot, std::int64_t block);
    std::int64_t BlockBegin(std::int64_t block) const {
        return start + block * static_cast<std::int64_t>(blockSize);
    }

    const int descriptor;
    const std::int64_t start;
    const std::int64_t size;
    const std::size_t blockSize;
    const std::int64_t blockCount;
    std::vector<Slot> slots;  // block k goes to slot k % slots.size()

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t nextBlock = 0;  // the next block a worker takes
    std::int64_t consumed = 0;   // blocks the stitcher is done with
    bool stopping = false;
    std::vector<std::thread> threads;
};
