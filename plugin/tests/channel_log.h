// The channel's log lines, collected by a test instead of going to stderr.
//
// A test (or its fixture) calls CChannelLog::Start() and CChannelLog::Stop();
// in between every line is kept, and Count/Mentions tell what was logged.
// Any thread may log while the lines are collected.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "plugin/shell_section.h"

class CChannelLog {
public:
    // Forgets the lines so far and collects from now on.
    static void Start()
    {
        Clear();
        SetShellLogSink(&Collect);
    }
    static void Stop() { SetShellLogSink(nullptr); }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }
    // How many lines mention `part`.
    static int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        int count = 0;
        for (const std::string& line : s_lines)
            count += line.find(part) != std::string::npos;
        return count;
    }
    static bool Mentions(const std::string& part) { return Count(part) > 0; }

private:
    static void Collect(const char* line)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.push_back(line);
    }

    inline static std::mutex s_mutex;
    inline static std::vector<std::string> s_lines;
};
