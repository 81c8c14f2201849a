/*
 * Derives the stream key with libsodium's Argon2i and hands it on: derive returns the hex text,
 * and deriveForEngine posts and logs the outcome and stores the key under
 * EngineSettings::TextStreamKey2. The key text itself reaches neither the status messages nor the
 * log.
 */
#include "model/StreamKeyDerivation.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <sodium.h>

#include <array>

using kestrava::logging::StatusError;
using kestrava::logging::StatusInfo;

using kestrava::logging::EngineSettings;

namespace kestrava::model {

const unsigned char StreamKeyDerivation::salt[saltBytes] = {0x5a, 0x19, 0xc0, 0xb8, 0xe6, 0x34, 0x7d, 0x2f,
                                                            0x90, 0xa1, 0xc5, 0xe8, 0xb2, 0xd6, 0x4f, 0x07};

std::optional<std::string> StreamKeyDerivation::derive(std::string_view password) {
    // sodium_init returns a negative value only on failure; 0 and 1 (already initialised) both go
    // on.
    if (sodium_init() < 0) return std::nullopt;
    std::array<unsigned char, keyBytes> key{};
    // libsodium wants a non-null pointer even for an empty password.
    const char* bytes = password.empty() ? "" : password.data();
    if (crypto_pwhash(key.data(), key.size(), bytes, password.size(), salt, opsLimit, memLimit,
                      crypto_pwhash_ALG_ARGON2I13) != 0) {
        return std::nullopt;
    }
    // Two hex digits per byte plus the NUL that sodium_bin2hex writes, so 33 chars for 16 bytes;
    // the returned string leaves the NUL out.
    std::array<char, keyBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    // The raw key bytes are wiped once the hex text exists.
    sodium_memzero(key.data(), key.size());
    return std::string(hex.data(), keyBytes * 2);
}

std::optional<std::string> StreamKeyDerivation::deriveForEngine(std::string_view password,
                                                                kestrava::logging::InstanceLog& log,
                                                                kestrava::logging::EngineSettings& engine) {
    std::optional<std::string> key = derive(password);
    if (!key) {
        static constexpr const char* failed = "Failed to derive key from password";
        log.statusMessages.postStatusText(StatusError, failed);
        log.logger.log(1, kestrava::logging::Error, std::string_view(failed));
        return std::nullopt;
    }
    log.statusMessages.postTimedStatusMessage(
        StatusInfo, 0,
        "New authentication key set from the password; it is shown in \"Active hash\".\nSet this key on your server "
        "and all your clients so that they can authenticate the stream.\n");
    log.logger.log(1, kestrava::logging::Info, std::string_view("Stream key derived from a password"));
    // Reached only when derivation worked; on failure the engine's text stays as it was.
    engine.setText(EngineSettings::TextStreamKey2, *key);
    return key;
}

}  // namespace kestrava::model
