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
  const TaskQueue::Pushed pushed = tasks_.push(std::move(task));
  if (pushed == TaskQueue::Pushed::wake) {
    // One source drains the whole batch, so the order never depends on how GLib orders its
    // sources. Default priority, like the system's own events: posted work is not starved by
    // redraws and does not starve input either. The source keeps the loop alive until it ran.
    auto* self = new std::shared_ptr<GtkLoop>(shared_from_this());
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GtkLoop::run_queued, self,
                          [](void* data) { delete static_cast<std::shared_ptr<GtkLoop>*>(data); });
    g_source_attach(source, impl_->context);
    g_source_unref(source);
  }
  return pushed != TaskQueue::Pushed::dropped;
}

int GtkLoop::run_queued(void* data) {
  (*static_cast<std::shared_ptr<GtkLoop>*>(data))->tasks_.run_batch();
  return G_SOURCE_REMOVE;
}

void GtkLoop::run() {
  // Iterating by hand instead of g_main_loop_run: a quit() from another thread that comes
  // before the loop starts is not lost.
  while (!quitting()) g_main_context_iteration(impl_->context, TRUE);
}

void GtkLoop::quit() {
  tasks_.close();
  g_main_context_wakeup(impl_->context);
}

bool GtkLoop::quitting() const { return tasks_.closed(); }

bool GtkLoop::on_loop_thread() const { return std::this_thread::get_id() == impl_->owner; }

}  // namespace fernwalk
