// The threads that make store sizes: one per core for the whole process, shared
// by every export, so that screens made side by side never run more image work
// at once than there are cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "ui/blocking_pool.h"

namespace mq {

// Which job a free worker takes first (ui::JobTurn): the lowest turn. A run gives
// each screen's jobs the screen's turn, so the screen written next is made first
// and the screens made ahead of it fill the workers only while it leaves some
// free. Work without a turn goes after all turns.
using ImageTurn = ui::JobTurn;
inline constexpr ImageTurn kNoTurn = ui::kNoTurn;

// A screen's turn is its place among the screens written, counted in steps, so
// that one job can go ahead of its screen by part of a screen's time.
inline constexpr ImageTurn kStepsPerScreen = 64;

// No job goes further ahead of its screen than this many screens, so that the
// first screen's jobs never need a turn below zero.
inline constexpr std::uint64_t kMostScreensAhead = 1024;

// The turn of the screen at `place` (0, 1, 2, …) in the order screens are
// written; room is left below the first for the jobs that go ahead of it.
constexpr ImageTurn screen_turn(std::uint64_t place) {
  return (place + kMostScreensAhead) * kStepsPerScreen;
}

// How many image workers there are.
unsigned image_worker_count();

// `turn` brought forward by the time one job keeps a worker busy, counted in
// screens: a screen of `screen_pixels` of work passes in `screen_pixels` /
// workers of time, and a job of `job_pixels` runs on one worker only. A long job
// of a screen (its canvas, its largest size) then starts early enough to end
// with its screen's short ones, and the last screens leave no worker idle while
// one long job finishes. kNoTurn stays kNoTurn.
ImageTurn turn_ahead(ImageTurn turn, std::uint64_t job_pixels, std::uint64_t screen_pixels);

// Hands `job` to the next free worker. A job must not throw, and must not wait
// for another job (all workers could be waiting); it may hand in more jobs. When
// no worker thread can be started the job runs at once on the calling thread.
void run_on_image_workers(std::function<void()> job, ImageTurn turn = kNoTurn);

// How many jobs handed to the image workers have not yet ended, waiting or
// running, in the whole process. A job with a result has ended by the time its
// future is ready.
std::size_t image_jobs_unfinished();

namespace detail {
// The count image_jobs_unfinished gives: raised when a job is handed in, lowered
// once its work is done.
void image_job_handed_in();
void image_job_ended();
// run_on_image_workers without the count.
void submit_to_image_workers(std::function<void()> job, ImageTurn turn);
}  // namespace detail

// The same for a job with a result, which the future carries (or what the job
// threw).
template <typename Job>
auto image_work(Job job, ImageTurn turn = kNoTurn) -> std::future<std::invoke_result_t<Job&>> {
  using T = std::invoke_result_t<Job&>;
  // The job is counted as ended before its result is handed over, so that one
  // who has waited for every future sees none of those jobs as unfinished.
  struct Ends {
    ~Ends() { detail::image_job_ended(); }
  };
  auto task = std::make_shared<std::packaged_task<T()>>([job = std::move(job)]() mutable -> T {
    const Ends ends;
    return job();
  });
  std::future<T> done = task->get_future();
  detail::image_job_handed_in();
  detail::submit_to_image_workers([task] { (*task)(); }, turn);
  return done;
}

}  // namespace mq
