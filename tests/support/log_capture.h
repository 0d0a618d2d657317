/*
 * Registers a log sink that copies each record into a list guarded by a mutex, since logging
 * threads and the test may touch it at once. Readers go through records(), which returns a
 * snapshot, so searching and formatting run without the lock and never hold up a logging thread.
 * The mutex is not recursive: code holding it must not call records() or anything built on it.
 */
#pragma once

#include "logging/logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace ky::test {

// Collects every log record while it lives.
class LogCapture {
public:
    struct Record {
        logging::Level level;
        std::string target;
        std::string message;
    };

    LogCapture()
        : m_sink([this](logging::Level level, std::string_view target, std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_records.push_back({ level, std::string(target), std::string(message) });
        })
    {
    }

    std::vector<Record> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    // The messages of the records at exactly this level.
    std::vector<std::string> messages(logging::Level level) const
    {
        std::vector<std::string> result;
        for (auto const& record : records()) {
            if (record.level == level)
                result.push_back(record.message);
        }
        return result;
    }

    // Every record as "LEVEL target - message".
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (auto const& record : records())
            result.push_back(std::string(logging::level_name(record.level)) + " " + record.target + " - " + record.message);
        return result;
    }

    // Forgets the records so far.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

    // Counts lines, not occurrences, and searches the formatted line, so text in the level or
    // target matches too.
    std::size_t count_containing(std::string_view text) const
    {
        std::size_t count = 0;
        for (auto const& line : lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Unlike count_containing, looks at the message alone and at exactly one level.
    bool contains(logging::Level level, std::string_view text) const
    {
        for (auto const& message : messages(level)) {
            if (message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records; // guarded by m_mutex
    // Declared last so that it is constructed after the mutex and list its callback uses, and
    // destroyed before them.
    logging::ScopedSink m_sink;
};

}
