#pragma once
// The third mapper of a record description: it runs the same `mapRecord` and prints the record as a TypeScript
// interface, `export interface Name { key: type; key?: type; }`, named by the record's `kRecordName`. Members left
// out when empty are optional; records named inside are printed too, each once, in the order first met. Secrets
// are left out: the page never receives one.

#include "core/records/record_mapping.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TypeScriptRecords;

class RecordDescriber {
public:
    explicit RecordDescriber(TypeScriptRecords& records) : records_(records) {}

    void text(Key key, const std::string&, Omit omit = Omit::Never) { member(key, "string", omit); }
    void secret(Key, const std::string&, Omit = Omit::Never) {}
    void flag(Key key, bool, Omit omit = Omit::Never) { member(key, "boolean", omit); }
    void optionalFlag(Key key, const std::optional<bool>&, Absent absent = Absent::Omitted) {
        absent == Absent::Null ? member(key, "boolean | null") : member(key, "boolean", Omit::WhenEmpty);
    }
    template <class Int>
    void integer(Key key, const Int&, Omit omit = Omit::Never) {
        member(key, "number", omit);
    }
    template <class Int>
    void number(Key key, const Int&, Omit omit = Omit::Never) {
        member(key, "number", omit);
    }
    void optionalNumber(Key key, const std::optional<std::int64_t>&) { member(key, "number", Omit::WhenEmpty); }
    void real(Key key, double) { member(key, "number"); }
    void raw(Key key, const std::optional<Json>&) { member(key, "unknown", Omit::WhenEmpty); }
    void intSlice(Key key, const std::vector<std::int64_t>&, Omit omit = Omit::Never) { member(key, "number[]", omit); }
    void textList(Key key, const std::vector<std::string>&) { member(key, "string[]"); }
    void textMap(Key key, const std::map<std::string, std::string>&) { member(key, "Record<string, string>"); }
    // Written as null when absent; the page may leave it out.
    void portLists(Key key, const std::optional<std::map<std::string, std::vector<int>>>&) {
        member(key, "Record<string, number[]> | null", Omit::WhenEmpty);
    }

    template <class T>
    void record(Key key, const T&) {
        member(key, nameOf<T>());
    }
    template <class T>
    void optionalRecord(Key key, const std::optional<T>&, Absent absent = Absent::Omitted) {
        if (absent == Absent::Null) return member(key, std::string(nameOf<T>()) + " | null");
        member(key, nameOf<T>(), Omit::WhenEmpty);
    }
    template <class T>
    void list(Key key, const std::vector<T>&, Omit omit = Omit::Never) {
        member(key, std::string(nameOf<T>()) + "[]", omit);
    }

    std::string take() { return std::move(body_); }

private:
    template <class T>
    std::string_view nameOf();
    void member(Key key, std::string_view type, Omit omit = Omit::Never);

    TypeScriptRecords& records_;
    std::string body_;
};

// The interfaces of a set of records and of every record they name.
class TypeScriptRecords {
public:
    template <class T>
    std::string_view add() {
        std::string_view name = T::kRecordName;
        if (!seen_.insert(std::string(name)).second) return name;
        std::size_t slot = interfaces_.size();
        interfaces_.emplace_back();
        RecordDescriber describer(*this);
        T sample{};
        mapRecord(describer, sample);
        interfaces_[slot] = "export interface " + std::string(name) + " {\n" + describer.take() + "}\n";
        return name;
    }

    // Every interface, a blank line between two.
    std::string text() const;

private:
    std::set<std::string, std::less<>> seen_;
    std::vector<std::string> interfaces_;
};

template <class T>
std::string_view RecordDescriber::nameOf() {
    return records_.add<T>();
}

// One record's interface alone, nested records left out.
template <class T>
std::string typeScriptInterface() {
    TypeScriptRecords records;
    records.add<T>();
    std::string all = records.text();
    return all.substr(0, all.find("}\n") + 2);
}

}  // namespace tarnwick
