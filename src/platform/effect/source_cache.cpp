// The process-wide cache of translated effect sources: each source is translated once, by whichever thread asks
// first (a caller of CreateEffect, or the translation worker of a device's warm-up service); the others wait.
#include <atomic>
#include <future>
#include <mutex>
#include <unordered_map>

#include "platform/effect/effect_internal.h"

namespace platform {
namespace fx {
inline namespace effect_internal {
namespace {

// A source's translation, made once by whichever thread asks first; the others wait for it.
struct CacheEntry {
  std::shared_future<std::shared_ptr<const CompiledEffect>> result;
  std::string sourceName;  // the name its messages give the source
};

struct SourceCache {
  std::mutex mutex;
  // By source text alone: a translation does not depend on the name, which only its error messages carry.
  std::unordered_map<std::string, CacheEntry> bySource;
  // Sources that failed under another name, by name and text, so that each name gets its own messages.
  std::unordered_map<std::string, CacheEntry> byNameAndSource;
};

SourceCache& Cache() {
  static SourceCache cache;
  return cache;
}

std::shared_ptr<const CompiledEffect> Translate(std::string_view source, const std::string& sourceName,
                                                const EffectIncludeHandler& include) {
  auto compiled = std::make_shared<CompiledEffect>();
  try {
    compiled->desc = ParseEffect(source, sourceName, include);
    for (const ShaderDesc& shader : compiled->desc.shaders) {
      compiled->stages.push_back(CompileStage(compiled->desc, shader));
    }
  } catch (const std::exception& e) {
    compiled->errors = e.what();
    if (compiled->errors.empty() || compiled->errors.back() != '\n') {
      compiled->errors.push_back('\n');
    }
  }
  return compiled;
}

// The entry of `key` in `table`, under the cache's lock, and the promise this caller must keep when the entry is
// new (null when it was found).
std::pair<CacheEntry, std::shared_ptr<std::promise<std::shared_ptr<const CompiledEffect>>>> FindOrClaim(
    std::unordered_map<std::string, CacheEntry>& table, const std::string& key, const std::string& sourceName) {
  auto it = table.find(key);
  if (it != table.end()) {
    return {it->second, nullptr};
  }
  auto promise = std::make_shared<std::promise<std::shared_ptr<const CompiledEffect>>>();
  CacheEntry entry{promise->get_future().share(), sourceName};
  table.emplace(key, entry);
  return {entry, promise};
}

// Sources translated by CreateEffect's own caller, and ahead on the worker.
std::atomic<uint64_t> translatedByCallers{0};
std::atomic<uint64_t> translatedAhead{0};

}  // namespace

std::shared_ptr<const CompiledEffect> Compile(std::string_view source, const std::string& sourceName,
                                              const EffectIncludeHandler& include, bool ahead) {
  SourceCache& cache = Cache();
  std::string key(source);
  std::unique_lock<std::mutex> lock(cache.mutex);
  auto [entry, claim] = FindOrClaim(cache.bySource, key, sourceName);
  lock.unlock();
  if (claim) {
    ++(ahead ? translatedAhead : translatedByCallers);
    claim->set_value(Translate(source, sourceName, include));
  }
  std::shared_ptr<const CompiledEffect> compiled = entry.result.get();
  if (compiled->errors.empty() || entry.sourceName == sourceName) {
    return compiled;
  }
  key.insert(0, 1, '\0');
  key.insert(0, sourceName);
  lock.lock();
  auto [named, namedClaim] = FindOrClaim(cache.byNameAndSource, key, sourceName);
  lock.unlock();
  if (namedClaim) {
    namedClaim->set_value(Translate(source, sourceName, include));
  }
  return named.result.get();
}

}  // namespace effect_internal
}  // namespace fx

void PrepareEffectSource(Device& device, std::string_view source, const std::string& sourceName) {
  if (source.empty()) {
    return;
  }
  std::string text(source);
  WarmUpOf(device).QueueTranslation(text, [text, sourceName] { fx::Compile(text, sourceName, {}, true); });
}

uint64_t EffectsTranslatedAhead() {
  return fx::translatedAhead.load();
}

uint64_t EffectsTranslatedByCallers() {
  return fx::translatedByCallers.load();
}

}  // namespace platform
