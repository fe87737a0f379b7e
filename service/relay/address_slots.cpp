/*
 * Counts the slots taken per address key and refuses a take once a key holds perAddress_ of them;
 * give lowers the count and drops the entry at zero. All counting runs under mu_. Each Slot keeps
 * a shared_ptr to its table and its key, so giving it back works however long it lives.
 */
#include "relay/address_slots.h"

#include <algorithm>

namespace tarnwickd {

AddressSlots::Slot& AddressSlots::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        release();
        table_ = std::move(other.table_);
        key_ = other.key_;
    }
    return *this;
}

void AddressSlots::Slot::release() {
    // Moving table_ out leaves it empty, so a second release, or the destructor after a release or
    // a move, gives nothing back.
    if (auto table = std::move(table_)) table->give(key_);
}

std::shared_ptr<AddressSlots> AddressSlots::create(std::size_t perAddress) {
    return std::shared_ptr<AddressSlots>(new AddressSlots(std::max<std::size_t>(perAddress, 1)));
}

AddressSlots::Key AddressSlots::keyOf(const boost::asio::ip::address& address) {
    Key key{};
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
    }
    auto v6 = address.to_v6();
    // A v4-mapped IPv6 address counts with the same IPv4 host.
    if (v6.is_v4_mapped()) return keyOf(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    auto bytes = v6.to_bytes();
    std::copy(bytes.begin(), bytes.begin() + 8, key.begin());
    key[15] = 6;  // never equal to an IPv4 key, whose last bytes are zero
    return key;
}

AddressSlots::Taken AddressSlots::take(const boost::asio::ip::address& address) {
    Key key = keyOf(address);
    std::lock_guard lock(mu_);
    Entry& entry = entries_[key];
    if (entry.held >= perAddress_) {
        // True only until a give clears refusing: with perAddress 2 and 2 held, a third take
        // reports true and a fourth reports false.
        bool first = !entry.refusing;
        entry.refusing = true;
        return Taken{std::nullopt, first};
    }
    ++entry.held;
    return Taken{Slot(shared_from_this(), key), false};
}

void AddressSlots::give(const Key& key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (--it->second.held == 0) {
        entries_.erase(it);
    } else {
        it->second.refusing = false;
    }
}

}  // namespace tarnwickd
