/*
 * Gathers one point a row for up to two plots and draws them into files opened beforehand. A run
 * calls open(), then reserve(), then add() for each row, and ends with finish() or abandon(). The
 * flags copied in open() decide which plot takes points and which file is drawn. A step that fails
 * points failed_ at its own file before it returns, so that failure() gives the reason of the
 * right one.
 */
#include "table/run/plots.h"

namespace table {

Plots::Opened Plots::open(const PlotRequest& request, int standard_output) {
  plot_ = request.plot;
  error_plot_ = request.error_plot;
  log_y_ = request.log_y;
  if (plot_ && !plot_file_.open(request.plot_path, standard_output)) {
    failed_ = &plot_file_;
    return Opened::kCannotWrite;
  }
  if (error_plot_ && !error_plot_file_.open(request.error_plot_path, standard_output)) {
    failed_ = &error_plot_file_;
    return Opened::kCannotWrite;
  }
  if (plot_file_.same_file(error_plot_file_))
    return plot_file_.is_standard_output() ? Opened::kBothOnStandardOutput : Opened::kSameFile;
  return Opened::kOpen;
}

bool Plots::on_standard_output() const {
  return plot_file_.is_standard_output() || error_plot_file_.is_standard_output();
}

void Plots::reserve(int rows) {
  if (plot_) points_.reserve(static_cast<size_t>(rows));
  if (error_plot_) error_plot_points_.reserve(static_cast<size_t>(rows));
}

void Plots::add(double x, const tabulation::RowValue& value) {
  if (plot_) points_.push_back({.x = x, .y = value.value, .discontinuity = value.ERR != 0});
}

void Plots::add(double x, const tabulation::RowValue& value, const RowReference& reference) {
  // A band stands for a principal value: a pole at 5 or everywhere has none,
  // and its row is a discontinuity (dashed) like any other.
  const bool pole = reference.pole == exact::Pole::kInside;
  if (plot_)
    points_.push_back({.x = x,
                       .y = value.value,
                       .discontinuity = value.ERR != 0,
                       .has_exact = reference.y_exact.has_value(),
                       .exact = reference.y_exact.value_or(0),
                       .pole = pole});
  // A missing S_error is stored as 0 with has_error false, so that 0 is a filler and not a perfect
  // match; a discontinuity comes here that way.
  if (error_plot_)
    error_plot_points_.push_back({.x = x,
                                  .error = reference.S_error.value_or(0),
                                  .has_error = reference.S_error.has_value(),
                                  .discontinuity = value.ERR != 0,
                                  .pole = pole});
}

void Plots::abandon() {
  plot_file_.abandon();
  error_plot_file_.abandon();
}

bool Plots::finish(const PlotTitle& title) {
  if (plot_ && !plot_file_.finish(value_plot(points_, title, log_y_))) {
    failed_ = &plot_file_;
    return false;
  }
  // The plot is already finished by now: a failure here does not undo it, and failure() then
  // speaks of the error plot alone.
  if (error_plot_ && !error_plot_file_.finish(error_plot(error_plot_points_, title))) {
    failed_ = &error_plot_file_;
    return false;
  }
  return true;
}

}  // namespace table
