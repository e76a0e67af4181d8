#pragma once
// zlib's guess whether deflated data is text, for the back ends that make none. zlib judges the
// bytes of its first block: binary when one of them is a control character other than tab, line
// feed, vertical tab, form feed, carriage return, bell, backspace, substitute and escape (the last
// six neutral); otherwise text when one of them is tab, line feed, carriage return or 32 and
// above; binary when there is none. Its first block holds at least the first 16,383 bytes (its
// symbol buffer; a match only repeats bytes of that block), and this guess judges exactly those:
// it differs from zlib's only for data whose first unusual byte lies beyond them but within
// zlib's block. One thread at a time.
#include <cstddef>

namespace opc::zipio {

class TextGuess {
public:
    // The next bytes of the data.
    void add(void const* data, std::size_t size);
    bool isText() const { return !blocked && allowed; }

private:
    std::size_t judged = 0;
    bool blocked = false;
    bool allowed = false;
};

} // namespace opc::zipio
