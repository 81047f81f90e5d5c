// The plots of a table run: their files opened before the first row, so that
// a path that cannot be written fails at once rather than after the whole
// table; their points gathered with the rows; drawn and put in place after
// the last, each whole on its own, the plot before the error plot.
#pragma once

#include <vector>

#include "table/arguments/command_line.h"
#include "table/plot/svg_plot.h"
#include "table/replaced_file.h"
#include "table/streams/environment.h"
#include "table/streams/messages.h"
#include "table/text/row_text.h"
#include "tabulation/row.h"

namespace table {

class Plots {
 public:
  // The files the options name; 0, or the exit code after the message: 1
  // for a file that cannot be written, 2 for both plots in one place.
  // Standard output takes one plot at most.
  int open(const Options& options, int rows, Messages& messages, const Environment& environment);

  // A plot takes standard output: the rows are not written there.
  bool on_standard_output() const;

  // One row, without the reference and with it.
  void add(double x, const tabulation::RowValue& value);
  void add(double x, const tabulation::RowValue& value, const RowReference& reference);

  // Nothing of them is written.
  void abandon();

  // Both drawn into their files; 0, or 1 after the message.
  int finish(const PlotTitle& title, Messages& messages);

 private:
  bool plot_ = false, error_plot_ = false, log_y_ = false;
  ReplacedFile plot_file_, error_plot_file_;
  std::vector<PlotPoint> points_;
  std::vector<ErrorPoint> error_plot_points_;
};

}  // namespace table
