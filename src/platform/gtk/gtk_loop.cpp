#include "platform/gtk/gtk_loop.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace fernwalk {

struct GtkLoop::Impl {
  GMainContext* context = nullptr;
  std::thread::id owner;
};

std::shared_ptr<GtkLoop> GtkLoop::create() {
  std::shared_ptr<GtkLoop> loop(new GtkLoop());
  loop->impl_ = std::make_unique<Impl>();
  loop->impl_->context = g_main_context_ref(g_main_context_default());
  loop->impl_->owner = std::this_thread::get_id();
  return loop;
}

GtkLoop::~GtkLoop() { g_main_context_unref(impl_->context); }

bool GtkLoop::post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (quit_) return false;
  tasks_.push_back(std::move(task));
  if (!source_pending_) {
    source_pending_ = true;
    // One source drains the whole queue, so the order never depends on how GLib orders its
    // sources. Default priority, like the system's own events: posted work is not starved by
    // redraws and does not starve input either.
    auto* self = new std::shared_ptr<GtkLoop>(shared_from_this());
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GtkLoop::run_queued, self,
                          [](void* data) { delete static_cast<std::shared_ptr<GtkLoop>*>(data); });
    g_source_attach(source, impl_->context);
    g_source_unref(source);
  }
  return true;
}

int GtkLoop::run_queued(void* data) {
  (*static_cast<std::shared_ptr<GtkLoop>*>(data))->run_tasks();
  return G_SOURCE_REMOVE;
}

void GtkLoop::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    batch.swap(tasks_);
    source_pending_ = false;
  }
  for (std::function<void()>& task : batch) {
    if (quitting()) return;
    task();
  }
}

void GtkLoop::run() {
  // Iterating by hand instead of g_main_loop_run: a quit() from another thread that comes
  // before the loop starts is not lost.
  while (!quitting()) g_main_context_iteration(impl_->context, TRUE);
}

void GtkLoop::quit() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
    tasks_.clear();
  }
  g_main_context_wakeup(impl_->context);
}

bool GtkLoop::quitting() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return quit_;
}

bool GtkLoop::on_loop_thread() const { return std::this_thread::get_id() == impl_->owner; }

}  // namespace fernwalk
