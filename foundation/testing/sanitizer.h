#pragma once
// Test helpers for builds with a sanitizer. kUnderSanitizer is true when the
// tests are built with a sanitizer that replaces the allocator and keeps shadow
// memory for every heap byte: such builds report failed allocations themselves
// (the new-handler never runs) and make gigabyte allocations slow.
// CNullFromAllocatorInChildren is for death tests; main test thread only.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/time_limits.h"

constexpr bool kUnderSanitizer = kBuiltWithSanitizer;

// While it lives, child processes (a death test in the "threadsafe" style runs
// the test program again) see a failed malloc or calloc as a null pointer, as
// the C library gives it; a sanitizer's allocator would report it and end the
// child instead. The options of the running process are not changed.
class CNullFromAllocatorInChildren {
public:
    CNullFromAllocatorInChildren()
    {
        for (Option& option : options) {
            const char* value = std::getenv(option.name);
            if (value != nullptr)
                option.saved = value;
            std::string next = option.saved.value_or("");
            next += next.empty() ? "" : ":";
            setenv(option.name, (next + "allocator_may_return_null=1").c_str(), 1);
        }
    }
    ~CNullFromAllocatorInChildren()
    {
        for (const Option& option : options) {
            if (option.saved)
                setenv(option.name, option.saved->c_str(), 1);
            else
                unsetenv(option.name);
        }
    }
    CNullFromAllocatorInChildren(const CNullFromAllocatorInChildren&) = delete;
    CNullFromAllocatorInChildren& operator=(const CNullFromAllocatorInChildren&) = delete;

private:
    struct Option {
        const char* name;
        std::optional<std::string> saved;
    };
    Option options[2] = {{"ASAN_OPTIONS", {}}, {"TSAN_OPTIONS", {}}};
};
