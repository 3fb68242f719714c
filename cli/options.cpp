#include "options.h"

#include <cstring>

namespace ordel_cli {

namespace {

// Two records that differ only in their name (an alias such as sha384 and
// sha386) are one option, so a prefix shared only by them is not ambiguous.
bool same_option(const LongOption &a, const LongOption &b) {
    return a.argKind == b.argKind && a.flag == b.flag && a.value == b.value;
}

int long_error(OptionScanner &scanner, const char *message, const char *text) {
    scanner.optionArgument = nullptr;
    std::fprintf(scanner.errors, "%s%s\n", message, text);
    return '?';
}

int scan_long(OptionScanner &scanner, int argc, char *const *argv,
              const LongOption *longOptions, int *longIndex) {
    const char *text = argv[scanner.index] + 2;
    const char *equals = std::strchr(text, '=');
    if (equals == text)
        equals = nullptr;  // "--=x": no name before the '=', all of it is the name
    const std::size_t nameLength =
        equals ? static_cast<std::size_t>(equals - text) : std::strlen(text);
    if (equals)
        scanner.optionArgument = equals + 1;
    ++scanner.index;

    // An exact name wins; otherwise the first record that the name part
    // abbreviates, provided no other (different) option shares the prefix.
    int found = -1;
    bool ambiguous = false;
    for (int i = 0; longOptions[i].name; ++i) {
        const LongOption &option = longOptions[i];
        if (std::strncmp(option.name, text, nameLength) != 0)
            continue;
        if (option.name[nameLength] == '\0') {
            found = i;
            ambiguous = false;
            break;
        }
        if (option.wholeNameOnly)
            continue;
        if (found < 0)
            found = i;
        else if (!same_option(longOptions[found], option))
            ambiguous = true;
    }
    if (found < 0) [[unlikely]]
        return long_error(scanner, "illegal long option --", text);
    if (ambiguous) [[unlikely]]
        return long_error(scanner, "ambiguous long option --", text);

    const LongOption &option = longOptions[found];
    if (option.argKind == ArgKind::required && !equals) {
        if (scanner.index >= argc) [[unlikely]]
            return long_error(scanner, "this long option needs an argument --", text);
        scanner.optionArgument = argv[scanner.index++];
    } else if (option.argKind == ArgKind::none && equals) [[unlikely]] {
        return long_error(scanner, "this long option does not take an argument --", text);
    }

    if (longIndex)
        *longIndex = found;
    if (option.flag) {
        *option.flag = option.value;
        return 0;
    }
    return option.value;
}

int scan_short(OptionScanner &scanner, int argc, char *const *argv, const char *shortOptions) {
    const char *pos = scanner.clusterPos ? scanner.clusterPos : argv[scanner.index] + 1;
    const char letter = *pos++;
    const bool lastInArgument = *pos == '\0';
    scanner.clusterPos = lastInArgument ? nullptr : pos;

    const char *spec = letter == ':' ? nullptr : std::strchr(shortOptions, letter);
    if (!spec) [[unlikely]] {
        if (letter == '-') {
            // "-d-": the rest of the scan treats this whole argument as the
            // first operand.
            scanner.clusterPos = nullptr;
            return -1;
        }
        if (lastInArgument)
            ++scanner.index;
        std::fprintf(scanner.errors, "%s '-%c'\n", "illegal option", letter);
        return '?';
    }

    if (spec[1] != ':') {
        if (lastInArgument)
            ++scanner.index;
        return letter;
    }

    scanner.clusterPos = nullptr;
    ++scanner.index;
    if (!lastInArgument) {
        scanner.optionArgument = pos;
        return letter;
    }
    if (scanner.index >= argc) [[unlikely]] {
        std::fprintf(scanner.errors, "%s '-%c'\n", "option requires an argument", letter);
        return '?';
    }
    scanner.optionArgument = argv[scanner.index++];
    return letter;
}

} // namespace

int scanner_next(OptionScanner &scanner, int argc, char *const *argv,
                 const char *shortOptions, const LongOption *longOptions, int *longIndex) {
    scanner.optionArgument = nullptr;
    if (longIndex)
        *longIndex = -1;

    if (!scanner.clusterPos) {
        if (scanner.index >= argc)
            return -1;
        const char *arg = argv[scanner.index];
        if (arg[0] != '-' || arg[1] == '\0')
            return -1;  // an operand; a lone "-" is one too
        if (arg[1] == '-') {
            if (arg[2] == '\0') {
                ++scanner.index;
                return -1;
            }
            return scan_long(scanner, argc, argv, longOptions, longIndex);
        }
    }
    return scan_short(scanner, argc, argv, shortOptions);
}

} // namespace ordel_cli
