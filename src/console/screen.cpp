#include "console/screen.h"

#include <unistd.h>

#include "console/runtime_error.h"
#include "device/device.h"

namespace console {

using namespace device;

uint32_t WINDMINX = 0;
uint32_t WINDMINY = 0;
uint32_t WINDMAXX = 0;
uint32_t WINDMAXY = 0;
uint8_t TEXTATTR = 0;
uint32_t CURRX = 0;
uint32_t CURRY = 0;

namespace {

// Our positions are 1-based, the device's cells 0-based.
CellPosition cell_at(uint32_t column, uint32_t row) {
  return CellPosition{static_cast<int16_t>(column - 1), static_cast<int16_t>(row - 1)};
}

uint32_t from_cell(int16_t coordinate) { return static_cast<uint32_t>(int32_t{coordinate} + 1); }

uint32_t window_width() { return WINDMAXX - WINDMINX + 1; }
uint32_t window_height() { return WINDMAXY - WINDMINY + 1; }

// After every placed or interpreted byte: wrap as soon as the last column has
// been passed, scroll while the position lies below the window.
void wrap_and_scroll() {
  if (CURRX > WINDMAXX) {
    CURRX = WINDMINX;
    ++CURRY;
  }
  while (CURRY > WINDMAXY) {
    REMOVELINE(1);
    --CURRY;
  }
}

bool is_control_byte(uint8_t c) {
  return c == kBell || c == kBackspace || c == kLineFeed || c == kCarriageReturn;
}

}  // namespace

void screen_setup() {
  ScreenInfo info{};
  device::current().read_screen_info(info);
  TEXTATTR = static_cast<uint8_t>(info.attribute & 0xFF);
  WINDMINX = from_cell(info.window.left);
  WINDMINY = from_cell(info.window.top);
  WINDMAXX = from_cell(info.window.right);
  WINDMAXY = from_cell(info.window.bottom);

  open_channel(standard_output, ChannelMode::kOutput, STDOUT_FILENO, SCREENWRITE, SCREENWRITE);
  io_check();
}

void GETSCREENCURSOR(uint32_t& column, uint32_t& row) {
  // A failed read leaves the zeroed record: the position is then 1, 1.
  ScreenInfo info{};
  if (device::current().read_screen_info(info)) {
    // A terminal window may have changed size since: wrap and scroll in it.
    WINDMINX = from_cell(info.window.left);
    WINDMINY = from_cell(info.window.top);
    WINDMAXX = from_cell(info.window.right);
    WINDMAXY = from_cell(info.window.bottom);
  }
  column = from_cell(info.cursor.column);
  row = from_cell(info.cursor.row);
}

void SETSCREENCURSOR(uint32_t column, uint32_t row) {
  device::current().set_cursor(cell_at(column, row));
}

void GOTOXY(uint8_t column, uint8_t row) {
  if (column == 0 || column > window_width() || row == 0 || row > window_height()) return;
  SETSCREENCURSOR(column + WINDMINX - 1, row + WINDMINY - 1);
}

void CLRSCR() {
  const uint32_t width = window_width();
  for (uint32_t row = WINDMINY; row <= WINDMAXY; ++row) {
    device::current().fill_attribute(TEXTATTR, width, cell_at(WINDMINX, row));
    device::current().fill_character(kBlank, width, cell_at(WINDMINX, row));
  }
  GOTOXY(1, 1);
}

void REMOVELINE(uint32_t row) {
  const uint32_t top = WINDMINY + row - 1;  // absolute row of window row n
  if (top >= WINDMAXY) {
    // Nothing lies below to move up (a window of a single row): the row is
    // discarded all the same, so it is blanked.
    if (top == WINDMAXY) {
      device::current().fill_attribute(TEXTATTR, window_width(), cell_at(WINDMINX, top));
      device::current().fill_character(kBlank, window_width(), cell_at(WINDMINX, top));
    }
    return;
  }
  const CellPosition left_top = cell_at(WINDMINX, top);
  const CellPosition right_bottom = cell_at(WINDMAXX, WINDMAXY);
  const CellRect source{left_top.column, static_cast<int16_t>(left_top.row + 1),
                        right_bottom.column, right_bottom.row};
  const CellRect clip{left_top.column, left_top.row, right_bottom.column, right_bottom.row};
  device::current().scroll(source, clip, left_top, kBlank, TEXTATTR);
}

void WRITECHAR(uint8_t c) {
  switch (c) {
    case kBell:
      break;
    case kBackspace:
      if (CURRX > WINDMINX) --CURRX;
      break;
    case kLineFeed:
      ++CURRY;
      break;
    case kCarriageReturn:
      CURRX = WINDMINX;
      break;
    default:
      device::current().write_characters(&c, 1, cell_at(CURRX, CURRY));
      device::current().write_attribute(TEXTATTR, cell_at(CURRX, CURRY));
      ++CURRX;
      break;
  }
  wrap_and_scroll();
}

void WRITESTR(const uint8_t* bytes, uint32_t count) {
  // Each byte is placed as WRITECHAR places an ordinary byte; the bytes that
  // land on one row go to the device in one request.
  while (count > 0) {
    uint32_t room = CURRX <= WINDMAXX ? WINDMAXX - CURRX + 1 : 1;
    uint32_t take = count < room ? count : room;
    device::current().write_characters(bytes, take, cell_at(CURRX, CURRY));
    device::current().fill_attribute(TEXTATTR, take, cell_at(CURRX, CURRY));
    CURRX += take;
    bytes += take;
    count -= take;
    wrap_and_scroll();
  }
}

uint16_t SCREENWRITE(TextChannel& channel) {
  GETSCREENCURSOR(CURRX, CURRY);
  const uint8_t* run = channel.buffer;
  const uint8_t* end = channel.buffer + channel.pos;
  for (const uint8_t* p = channel.buffer; p < end; ++p) {
    if (!is_control_byte(*p)) continue;
    if (p > run) WRITESTR(run, static_cast<uint32_t>(p - run));
    WRITECHAR(*p);
    run = p + 1;
  }
  if (end > run) WRITESTR(run, static_cast<uint32_t>(end - run));
  SETSCREENCURSOR(CURRX, CURRY);
  channel.pos = 0;
  return 0;
}

}  // namespace console
