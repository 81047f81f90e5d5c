#include "table/run/plots.h"

namespace table {

int Plots::open(const Options& options, int rows, Messages& messages,
                const Environment& environment) {
  plot_ = options.plot;
  error_plot_ = options.plot_error;
  log_y_ = options.log_y;
  if (plot_ && !plot_file_.open(options.plot_path, environment.standard_output)) {
    messages.say(messages.shown(plot_file_.failure()));
    return 1;
  }
  if (error_plot_ && !error_plot_file_.open(options.plot_error_path, environment.standard_output)) {
    messages.say(messages.shown(error_plot_file_.failure()));
    return 1;
  }
  if (plot_file_.same_file(error_plot_file_)) {
    messages.say(plot_file_.is_standard_output()
                     ? "--plot and --plot-error both go to standard output"
                     : "--plot and --plot-error name the same file: " +
                           messages.quoted(options.plot_error_path));
    messages.standard_error().write(kUsage);
    return 2;
  }
  if (plot_) points_.reserve(static_cast<size_t>(rows));
  if (error_plot_) error_plot_points_.reserve(static_cast<size_t>(rows));
  return 0;
}

bool Plots::on_standard_output() const {
  return plot_file_.is_standard_output() || error_plot_file_.is_standard_output();
}

void Plots::add(double x, const tabulation::RowValue& value) {
  if (plot_) points_.push_back({.x = x, .y = value.value, .discontinuity = value.ERR != 0});
}

void Plots::add(double x, const tabulation::RowValue& value, const RowReference& reference) {
  const bool pole = reference.pole != exact::Pole::kNone;
  if (plot_)
    points_.push_back({.x = x,
                       .y = value.value,
                       .discontinuity = value.ERR != 0,
                       .has_exact = reference.y_exact.has_value(),
                       .exact = reference.y_exact.value_or(0),
                       .pole = pole});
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

int Plots::finish(const PlotTitle& title, Messages& messages) {
  if (plot_ && !plot_file_.finish(svg_plot(points_, title, log_y_))) {
    messages.say(messages.shown(plot_file_.failure()));
    return 1;
  }
  if (error_plot_ && !error_plot_file_.finish(error_plot(error_plot_points_, title))) {
    messages.say(messages.shown(error_plot_file_.failure()));
    return 1;
  }
  return 0;
}

}  // namespace table
