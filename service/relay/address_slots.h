#pragma once
// Connections per remote address that have not signed in yet. Each holds a slot from its accept until its token
// is accepted or it ends; an address holds at most `perAddress` of them, so nobody can fill the relay's memory
// with connections that never finish their handshake. IPv6 addresses count per /64, the block one host usually
// has to itself. A slot holds the table it came from, so it may outlive the relay that gave it out.

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwickd {

class AddressSlots : public std::enable_shared_from_this<AddressSlots> {
    using Key = std::array<unsigned char, 16>;

public:
    class Slot {
    public:
        Slot(std::shared_ptr<AddressSlots> table, Key key) : table_(std::move(table)), key_(key) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot() { release(); }
        // Gives the slot back; again does nothing.
        void release();

    private:
        std::shared_ptr<AddressSlots> table_;
        Key key_;
    };

    struct Taken {
        std::optional<Slot> slot;   // none: the address holds all its slots
        bool firstRefusal = false;  // the address was refused for the first time since it last had a slot free
    };

    static std::shared_ptr<AddressSlots> create(std::size_t perAddress);
    Taken take(const boost::asio::ip::address& address);
    std::size_t perAddress() const { return perAddress_; }

private:
    explicit AddressSlots(std::size_t perAddress) : perAddress_(perAddress) {}
    static Key keyOf(const boost::asio::ip::address& address);
    void give(const Key& key);

    struct Entry {
        std::size_t held = 0;
        bool refusing = false;
    };
    const std::size_t perAddress_;
    std::mutex mu_;
    std::map<Key, Entry> entries_;
};

}  // namespace tarnwickd
