// Build-time generator: writes the fractional hexadecimal digits of pi as 32-bit words
// into a C++ header. The Blowfish key schedule starts from these digits, and computing
// them here means no table of magic numbers lives in the source tree.
//
// Method: the Bailey-Borwein-Plouffe series
//   pi = sum_k 16^-k * (4/(8k+1) - 2/(8k+4) - 1/(8k+5) - 1/(8k+6))
// summed in exact fixed-point arithmetic on 32-bit limbs. Every term is truncated once,
// so the accumulated error stays below 2^16 units of the last limb; two guard limbs keep
// it far away from the limbs that are written out.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPArrayWords = 18;
constexpr std::size_t kSBoxCount = 4;
constexpr std::size_t kSBoxWords = 256;
constexpr std::size_t kWantedWords = kPArrayWords + kSBoxCount * kSBoxWords;
constexpr std::size_t kGuardWords = 2;
constexpr std::size_t kFractionWords = kWantedWords + kGuardWords;
constexpr unsigned kBitsPerLimb = 32;
constexpr unsigned kBitsPerHexDigit = 4;

// Limb 0 is the integer part, limb i (i >= 1) weighs 2^(-32 i).
using Fixed = std::vector<std::uint32_t>;

// Adds (or subtracts) c * 2^(-4k) / m, truncated to the fixed-point grid.
void AccumulateTerm(Fixed& sum, Fixed& quotient, std::uint32_t c, std::uint64_t k, std::uint64_t m,
                    bool subtract)
{
    const std::uint64_t bitPosition = k * kBitsPerHexDigit;
    const std::uint64_t firstLimb = (bitPosition + kBitsPerLimb - 1) / kBitsPerLimb;
    if (firstLimb > kFractionWords) {
        return;
    }
    const unsigned shift = static_cast<unsigned>(firstLimb * kBitsPerLimb - bitPosition);
    const std::uint64_t leading = static_cast<std::uint64_t>(c) << shift;

    std::uint64_t remainder = 0;
    for (std::size_t i = firstLimb; i <= kFractionWords; ++i) {
        const std::uint64_t current = (remainder << kBitsPerLimb) | (i == firstLimb ? leading : 0);
        quotient[i] = static_cast<std::uint32_t>(current / m);
        remainder = current % m;
    }

    std::uint64_t carry = 0;
    for (std::size_t i = kFractionWords + 1; i-- > firstLimb;) {
        if (subtract) {
            const std::uint64_t take = static_cast<std::uint64_t>(quotient[i]) + carry;
            carry = take > sum[i] ? 1 : 0;
            sum[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum[i]) - take);
        } else {
            const std::uint64_t total = static_cast<std::uint64_t>(sum[i]) + quotient[i] + carry;
            sum[i] = static_cast<std::uint32_t>(total);
            carry = total >> kBitsPerLimb;
        }
    }
    for (std::size_t i = firstLimb; carry != 0 && i-- > 0;) {
        if (subtract) {
            carry = sum[i] == 0 ? 1 : 0;
            --sum[i];
        } else {
            ++sum[i];
            carry = sum[i] == 0 ? 1 : 0;
        }
    }
}

Fixed ComputePi()
{
    Fixed sum(kFractionWords + 1, 0);
    Fixed quotient(kFractionWords + 1, 0);
    const std::uint64_t lastTerm = kFractionWords * kBitsPerLimb / kBitsPerHexDigit + 1;
    for (std::uint64_t k = 0; k <= lastTerm; ++k) {
        AccumulateTerm(sum, quotient, 4, k, 8 * k + 1, false);
        AccumulateTerm(sum, quotient, 2, k, 8 * k + 4, true);
        AccumulateTerm(sum, quotient, 1, k, 8 * k + 5, true);
        AccumulateTerm(sum, quotient, 1, k, 8 * k + 6, true);
    }
    return sum;
}

void WriteArray(std::ostream& out, const char* name, const Fixed& pi, std::size_t first, std::size_t count)
{
    out << "inline constexpr std::uint32_t " << name << "[" << count << "] = {";
    for (std::size_t i = 0; i < count; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(pi[first + i]));
        out << (i % 6 == 0 ? "\n    " : " ") << word << ",";
    }
    out << "\n};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT-HEADER\n";
        return EXIT_FAILURE;
    }
    const Fixed pi = ComputePi();
    if (pi[0] != 3) {
        std::cerr << "pi came out with integer part " << pi[0] << "\n";
        return EXIT_FAILURE;
    }

    const std::string tempName = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(tempName, std::ios::trunc);
        out << "// Generated at build time from the BBP series; do not edit.\n"
               "#pragma once\n#include <cstdint>\n\n"
               "namespace chipfeed::bound::generated {\n\n";
        std::size_t next = 1;
        WriteArray(out, "kPiWordsPArray", pi, next, kPArrayWords);
        next += kPArrayWords;
        out << "inline constexpr std::uint32_t kPiWordsSBoxes[" << kSBoxCount << "][" << kSBoxWords
            << "] = {\n";
        for (std::size_t box = 0; box < kSBoxCount; ++box) {
            out << "{";
            for (std::size_t i = 0; i < kSBoxWords; ++i) {
                char word[16];
                std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(pi[next + i]));
                out << (i % 6 == 0 ? "\n    " : " ") << word << ",";
            }
            out << "\n},\n";
            next += kSBoxWords;
        }
        out << "};\n\n} // namespace chipfeed::bound::generated\n";
        if (!out.flush()) {
            std::cerr << "cannot write " << tempName << "\n";
            return EXIT_FAILURE;
        }
    }
    if (std::rename(tempName.c_str(), argv[1]) != 0) {
        std::perror("rename");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
