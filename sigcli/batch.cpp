#include "batch.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "exit_status.h"
#include "output.h"
#include "platform_cli.h"

#ifdef _WIN32
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace ordelsig_cli {

namespace {

bool is_terminal(std::FILE *stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// The names to check: the operands, then the lines of the list (LF or CRLF
// ends; empty lines skipped), read one at a time.
class NameSource {
public:
    explicit NameSource(const Options &o) : operands_(o.files), listName_(o.filesFrom) {}
    NameSource(const NameSource &) = delete;
    NameSource &operator=(const NameSource &) = delete;
    ~NameSource() {
        if (list_ != nullptr && list_ != stdin)
            std::fclose(list_);
    }

    // False with the reason when the list cannot be opened.
    bool open(std::string *error) {
        if (listName_ == nullptr)
            return true;
        if (std::strcmp(listName_, "-") == 0) {
            list_ = stdin;
            return true;
        }
        list_ = ordel_cli::open_file(listName_, "rb");
        if (list_ == nullptr) {
            *error = std::string("cannot open the list '") + listName_ + "': " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // The next name, or false at the end (failed() tells a read error).
    bool next(std::string *name) {
        if (next_ < operands_.size()) {
            *name = operands_[next_++];
            return true;
        }
        while (list_ != nullptr && read_line(name)) {
            if (!name->empty())
                return true;
        }
        return false;
    }

    bool failed() const { return list_ != nullptr && std::ferror(list_) != 0; }
    const char *list_name() const { return listName_; }

private:
    bool read_line(std::string *line) {
        line->clear();
        char chunk[4096];
        bool any = false;
        while (std::fgets(chunk, sizeof chunk, list_) != nullptr) {
            any = true;
            const size_t n = std::strlen(chunk);
            line->append(chunk, n);
            if (n > 0 && chunk[n - 1] == '\n')
                break;
        }
        if (!line->empty() && line->back() == '\n')
            line->pop_back();
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        return any;
    }

    const std::vector<const char *> &operands_;
    const char *listName_;
    std::FILE *list_ = nullptr;
    size_t next_ = 0;
};

// A line on standard error while a long run goes on, when someone watches
// it there (and is not reading the report on the same screen).
class Progress {
public:
    Progress() : enabled_(is_terminal(stderr) && !is_terminal(stdout)) {}

    void update(const Summary &s) {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(2) || now - last_ < std::chrono::milliseconds(500))
            return;
        last_ = now;
        std::fprintf(stderr, "\rordelsig: %lld documents: %lld valid, %lld invalid, %lld unreadable ", s.documents,
                     s.valid, s.invalid, s.unreadable);
        std::fflush(stderr);
        shown_ = true;
    }

    void finish() {
        if (shown_)
            std::fprintf(stderr, "\r%*s\r", 79, "");
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

class Batch {
public:
    Batch(const Options &o, const CheckSettings &settings, int workers)
        : json_(o.json), settings_(settings), window_(static_cast<size_t>(workers) * 4) {
        summary_.keyed = settings.keys != nullptr;
    }

    // Hands the names out as the window allows; returns once all are given.
    void feed(NameSource &names) {
        std::string name;
        while (names.next(&name)) {
            std::unique_lock lock(mutex_);
            roomFree_.wait(lock, [&] { return named_ - written_ < window_; });
            queue_.push_back({named_++, std::move(name)});
            workReady_.notify_one();
        }
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
        workReady_.notify_all();
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return !queue_.empty() || inputEnded_; });
                if (queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            Done done = check(job.name);
            std::lock_guard lock(mutex_);
            finished_.emplace(job.index, std::move(done));
            write_ready();
        }
    }

    Summary finish() {
        progress_.finish();
        return summary_;
    }

    bool output_failed() const { return outputFailed_; }

private:
    struct Job {
        size_t index = 0;
        std::string name;
    };
    struct Done {
        std::string text;
        DocumentReport report;  // the error, and the outcome (signatures dropped)
    };

    Done check(const std::string &name) {
        Done done;
        try {
            DocumentReport r = check_document(name, nullptr, settings_);
            done.text = render(r, json_);
            r.signatures.clear();
            done.report = std::move(r);
        } catch (const std::bad_alloc &) {
            done.report = {};
            done.report.file = name;
            done.report.keyed = settings_.keys != nullptr;
            done.report.error = "Out of memory";
            done.text.clear();
            try {
                done.text = render(done.report, json_);
            } catch (const std::bad_alloc &) {
            }
        }
        return done;
    }

    // Under the lock: writes the reports that are next in order.
    void write_ready() {
        for (auto it = finished_.begin(); it != finished_.end() && it->first == written_;
             it = finished_.erase(it)) {
            const Done &d = it->second;
            note_document_error(d.report);
            if (!write_out(d.text))
                outputFailed_ = true;
            ++summary_.documents;
            switch (d.report.outcome) {
            case Outcome::valid: ++summary_.valid; break;
            case Outcome::invalid: ++summary_.invalid; break;
            case Outcome::notChecked: ++summary_.notChecked; break;
            case Outcome::error: ++summary_.unreadable; break;
            }
            summary_.exitStatus = worse(summary_.exitStatus, exit_status(d.report.outcome));
            ++written_;
            progress_.update(summary_);
        }
        roomFree_.notify_all();
    }

    const bool json_;
    const CheckSettings &settings_;
    const size_t window_;  // names handed out and not yet written
    std::mutex mutex_;
    std::condition_variable workReady_, roomFree_;
    std::deque<Job> queue_;
    std::map<size_t, Done> finished_;
    size_t named_ = 0, written_ = 0;
    bool inputEnded_ = false;
    bool outputFailed_ = false;
    Summary summary_;
    Progress progress_;
};

}  // namespace

int run_batch(const Options &o, const CheckSettings &settings) {
    NameSource names(o);
    std::string error;
    if (!names.open(&error)) {
        note_run_error(error, o.json);
        return EXIT_ERROR;
    }
    int workers = o.jobs;
    if (workers == 0) {
        const unsigned processors = std::thread::hardware_concurrency();
        workers = processors == 0 ? 1 : processors > 1024 ? 1024 : static_cast<int>(processors);
    }
    Batch batch(o, settings, workers);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    try {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([&batch] { batch.work(); });
    } catch (const std::system_error &) {
        // Fewer workers than asked for do the same work.
    }
    if (threads.empty()) {
        note_run_error("cannot start a worker thread", o.json);
        return EXIT_ERROR;
    }
    batch.feed(names);
    for (std::thread &t : threads)
        t.join();
    Summary summary = batch.finish();
    int status = summary.exitStatus;
    if (summary.documents == 0) {
        // Nothing was verified: that is no success.
        note_run_error("the list names no document", o.json);
        status = EXIT_INVALID;
    }
    if (names.failed()) {
        note_run_error(std::string("cannot read the list '") + names.list_name() + "'", o.json);
        status = EXIT_ERROR;
    }
    summary.exitStatus = status;
    if (!write_out(render_summary(summary, o.json)) || batch.output_failed() || std::fflush(stdout) != 0) {
        std::fputs("ordelsig: cannot write standard output\n", stderr);
        return EXIT_ERROR;
    }
    return status;
}

}  // namespace ordelsig_cli
