#pragma once

// Work handed from a GLib main loop's thread to a worker and back, for the window and the
// web process extension alike: both must keep their main thread free of the copies a
// library of a hundred megabytes takes.

#include <gio/gio.h>

#include <functional>
#include <utility>

namespace mirrowvale::shell {

// Runs `work` on a worker thread of GLib's pool, then `then` on the main context of the
// calling thread (the window thread, or the web process's main thread). Each function is
// dropped where it ran, so whatever `then` holds (WebKit objects, the page's values) goes
// on the main thread, whichever thread lets go of the task last.
inline void run_off_main_thread(std::function<void()> work, std::function<void()> then) {
    struct Job {
        std::function<void()> work, then;
    };
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            std::exchange(job->then, nullptr)();
        },
        nullptr);
    g_task_set_task_data(task, new Job{std::move(work), std::move(then)},
                         [](gpointer data) { delete static_cast<Job*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        std::exchange(static_cast<Job*>(data)->work, nullptr)();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}

} // namespace mirrowvale::shell
