/*
 * Checks SHA-512 digests against a fixed table of messages and expected hex strings. Each message
 * is hashed three ways: as hex in one call, as raw bytes in one call, and through an incremental
 * hasher fed in pieces, and all three must give the same text. A second test reuses a table entry
 * to show that a hasher can serve again after a reset.
 */
#include "update/Sha512.h"
#include "update/UpdateManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ostrel::Sha512;
using ostrel::UpdateManager;

// Takes the length from the string, so no terminating zero ends up in the message.
std::vector<std::uint8_t> bytesOf (const std::string& s) { return { s.begin(), s.end() }; }

// Lengths around the padding boundaries (111/112 bytes leave room for the length or not, 127/128 and 239/240
// end just before or on a block edge), filled with a simple pattern.
std::vector<std::uint8_t> pattern (size_t n)
{
    // The step of 7 shares no factor with 256, so values repeat only after 256 bytes. Within the
    // lengths used here every byte differs, and a swapped or misplaced byte changes the input:
    // index 36 gives 255, index 37 wraps to 6.
    std::vector<std::uint8_t> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (std::uint8_t) ((i * 7 + 3) & 0xff);
    return v;
}

// Group size 0 keeps spaces out of the hex, which the table's digests need to match.
juce::String hexOf (const Sha512::Digest& d) { return juce::String::toHexString (d.data(), (int) d.size(), 0); }

struct Vector
{
    const char* name;
    std::vector<std::uint8_t> message;
    const char* digest;
};

// Order matters: the reset test picks the "abc" entry by index 1, so new entries belong after it.
std::vector<Vector> vectors()
{
    return {
        { "empty", {}, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
        { "abc", bytesOf ("abc"), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
        { "896 bits", bytesOf ("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
          "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909" },
        { "million a", std::vector<std::uint8_t> (1000000, 'a'), "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b" },
        { "111", pattern (111), "68cffa6d0d76f309c9ce0d35280939f8e25990c43b7b086ccdf709be35b07d4ddba599541ff2b1c19d34ea49aeafb9659adb7ac3c0b078bb30a22d57fc6687ef" },
        { "112", pattern (112), "d0865c524d1dddf7c23b799c413f5adcd7caefd3f66a9b49750ec81066012c25a8bcf94ddea6dc525691673097ca40e0101e897fc97218cfdb0704084e2bef4b" },
        { "127", pattern (127), "e0b6a20f1c0c88970a9340152cd5a1c1ecf3d3b8de55102741879438079473540133b812706e5dbec322c8c9523b6fc8c6d16ee626e87ad5fe3d2916afedc369" },
        { "128", pattern (128), "99b16f17aa0b969a5b8f08f367719d516e330ccd2660b6f0688ec031dbc783de50a1cd185a2568dba75070a2403d17d4741d163578515dfd2ff756ddfe4d47b1" },
        { "239", pattern (239), "18ee83f30261c3c645d52aee6a209105b25bba39d33845ef48984cc238e4f21661fb7bd7dd4336f71c40fe87d95e5115d6c7be52e0d3e7e7877d24500b5b58df" },
        { "240", pattern (240), "9d60ee60d29ec4fa0b9690c04c1c29413bbe3ed345639182d9d53dcc05926b77b04f4fec1562fb85182954c96b7cbb5d5e4410251ff4f352d09a2da90419fb13" },
    };
}
} // namespace

TEST (Sha512, KnownDigestsInOneGoAndInPieces)
{
    for (const auto& v : vectors())
    {
        SCOPED_TRACE (v.name);
        EXPECT_EQ (UpdateManager::sha512Hex (v.message.data(), v.message.size()), juce::String (v.digest));

        std::uint8_t raw[64];
        UpdateManager::sha512 (v.message.data(), v.message.size(), raw);
        EXPECT_EQ (juce::String::toHexString (raw, 64, 0), juce::String (v.digest));

        // Pieces of every awkward size, so partly filled blocks are joined across calls.
        for (const size_t piece : { (size_t) 1, (size_t) 3, (size_t) 111, (size_t) 128, (size_t) 129 })
        {
            // A new hasher for each piece size, since finish() ends the previous digest. The empty
            // message skips the loop and reaches finish() with no update at all.
            Sha512 hash;
            // The last piece is cut to what remains: 240 bytes in pieces of 111 go in as 111, 111
            // and 18.
            for (size_t at = 0; at < v.message.size(); at += piece)
                hash.update (v.message.data() + at, std::min (piece, v.message.size() - at));
            EXPECT_EQ (hexOf (hash.finish()), juce::String (v.digest)) << "pieces of " << piece;
        }
    }
}

TEST (Sha512, ResetStartsAFreshDigest)
{
    Sha512 hash;
    // Finishing an unrelated message first leaves used state behind, so the check below fails if
    // reset() keeps any of it that affects the digest.
    hash.update ("something else", 14);
    (void) hash.finish();
    hash.reset();
    hash.update ("abc", 3);
    EXPECT_EQ (hexOf (hash.finish()), juce::String (vectors()[1].digest));
}
