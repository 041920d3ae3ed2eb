#include "runner/rewind.h"

#include <algorithm>
#include <cstring>

namespace kaplor {

namespace {

// A difference: the target's size (4 bytes, little-endian), then pairs of runs until the target
// is complete: a count of bytes the same as in `from`, a count of new bytes and those bytes.
// Counts are 7 bits a byte, low group first, high bit set on all but the last.
void putCount(std::vector<uint8_t>& out, size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<uint8_t>(n));
}

bool getCount(const uint8_t*& p, const uint8_t* end, size_t& n) {
    n = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        n |= static_cast<size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Runs of at most this many equal bytes inside a changed stretch are stored as new bytes: a
// short break costs less than the two counts around it.
constexpr size_t kShortestSkip = 8;

}  // namespace

void RewindBuffer::encodeDifference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                                    std::vector<uint8_t>& out) {
    out.clear();
    const size_t size = to.size();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    const size_t common = std::min(from.size(), size);
    size_t pos = 0;
    while (pos < size) {
        // Equal bytes, eight at a time where possible.
        size_t same = pos;
        while (same + 8 <= common && std::memcmp(&from[same], &to[same], 8) == 0) same += 8;
        while (same < common && from[same] == to[same]) ++same;
        // Changed bytes up to the next run of kShortestSkip equal ones (or the end).
        size_t changed = same;
        while (changed < size) {
            if (changed >= common || from[changed] != to[changed]) {
                ++changed;
                continue;
            }
            size_t run = changed;
            while (run < common && from[run] == to[run] && run - changed < kShortestSkip) ++run;
            if (run - changed >= kShortestSkip || run == size) break;
            changed = run;
        }
        putCount(out, same - pos);
        putCount(out, changed - same);
        out.insert(out.end(), to.begin() + static_cast<std::ptrdiff_t>(same), to.begin() + static_cast<std::ptrdiff_t>(changed));
        pos = changed;
    }
}

bool RewindBuffer::applyDifference(const std::vector<uint8_t>& from, const std::vector<uint8_t>& difference,
                                   std::vector<uint8_t>& to) {
    if (difference.size() < 4) return false;
    size_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<size_t>(difference[i]) << (8 * i);
    to.resize(size);
    const uint8_t* p = difference.data() + 4;
    const uint8_t* end = difference.data() + difference.size();
    size_t pos = 0;
    while (pos < size) {
        size_t same = 0, fresh = 0;
        if (!getCount(p, end, same) || same > size - pos || pos + same > from.size()) return false;
        if (same > 0) std::memcpy(to.data() + pos, from.data() + pos, same);
        pos += same;
        if (!getCount(p, end, fresh) || fresh > size - pos || fresh > static_cast<size_t>(end - p)) return false;
        if (fresh > 0) std::memcpy(to.data() + pos, p, fresh);
        p += fresh;
        pos += fresh;
    }
    return p == end;
}

void RewindBuffer::setCapacity(size_t frames) {
    capacity_ = frames;
    while (!older_.empty() && older_.size() + 1 > capacity_) {
        bytes_ -= older_.front().difference.size();
        older_.pop_front();
    }
    if (capacity_ == 0) clear();
}

void RewindBuffer::clear() {
    older_.clear();
    newest_.clear();
    bytes_ = 0;
}

void RewindBuffer::push(const std::vector<uint8_t>& snapshot, const PadInput& pads) {
    if (capacity_ == 0 || snapshot.empty()) return;
    if (!newest_.empty()) {
        Older entry;
        encodeDifference(snapshot, newest_, entry.difference);
        entry.difference.shrink_to_fit();
        entry.pads = newestPads_;
        bytes_ += entry.difference.size();
        older_.push_back(std::move(entry));
        while (older_.size() + 1 > capacity_) {
            bytes_ -= older_.front().difference.size();
            older_.pop_front();
        }
    }
    newest_ = snapshot;
    newestPads_ = pads;
}

bool RewindBuffer::stepBack() {
    if (older_.empty()) return false;
    std::vector<uint8_t> previous;
    if (!applyDifference(newest_, older_.back().difference, previous)) {
        clear();
        return false;
    }
    newestPads_ = older_.back().pads;
    bytes_ -= older_.back().difference.size();
    older_.pop_back();
    newest_ = std::move(previous);
    return true;
}

bool RewindBuffer::peekBeforeNewest(std::vector<uint8_t>& snapshot, PadInput& pads) const {
    if (older_.empty()) return false;
    if (!applyDifference(newest_, older_.back().difference, snapshot)) return false;
    pads = newestPads_;
    return true;
}

}  // namespace kaplor
