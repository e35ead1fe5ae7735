// The GTK 3 back end of the dialogs, built as a module of its own (libvek_dialog_gtk.so) that the
// window model loads when the first dialog of a process with a display is shown. It reaches the
// model only through the host's functions: each dialog is a window with a fixed container holding
// one widget per control at the control's rectangle; what the person does goes back to the model
// as messages (a click as BM_CLICK, keys as WM_KEYDOWN, the title bar's Close as SC_CLOSE).
#include "platform/dialog/Backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace platform::dialog {

namespace {

std::string Utf8(const std::u16string& inText) {
  gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(inText.data()), static_cast<glong>(inText.size()),
                                nullptr, nullptr, nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::u16string Utf16(const char* inText) {
  gunichar2* text = g_utf8_to_utf16(inText ? inText : "", -1, nullptr, nullptr, nullptr);
  std::u16string result = text ? reinterpret_cast<const char16_t*>(text) : u"";
  g_free(text);
  return result;
}

// "&x" marks a mnemonic, "&&" is a plain "&"; GTK marks mnemonics with "_".
std::string Mnemonic(const std::u16string& inText) {
  std::u16string text;
  for (size_t i = 0; i < inText.size(); ++i) {
    if (inText[i] == u'&') {
      if (i + 1 < inText.size() && inText[i + 1] == u'&') {
        text += u'&';
        ++i;
      } else {
        text += u'_';
      }
    } else if (inText[i] == u'_') {
      text += u"__";
    } else {
      text += inText[i];
    }
  }
  return Utf8(text);
}

std::u16string WithoutPrefixes(const std::u16string& inText) {
  std::u16string text;
  for (size_t i = 0; i < inText.size(); ++i) {
    if (inText[i] == u'&') {
      if (i + 1 < inText.size() && inText[i + 1] == u'&') ++i;
      else continue;
    }
    text += inText[i];
  }
  return text;
}

GdkRGBA Colour(COLORREF inColour) {
  return {(inColour & 0xFF) / 255.0, ((inColour >> 8) & 0xFF) / 255.0, ((inColour >> 16) & 0xFF) / 255.0, 1.0};
}

int KeyOf(guint inKey) {
  switch (inKey) {
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Down: return VK_DOWN;
    default: break;
  }
  const guint32 unicode = gdk_keyval_to_unicode(gdk_keyval_to_upper(inKey));
  if ((unicode >= 'A' && unicode <= 'Z') || (unicode >= '0' && unicode <= '9')) return static_cast<int>(unicode);
  return 0;
}

class GtkBackend;

struct Control {
  HWND mHandle = nullptr;
  GtkWidget* mWidget = nullptr;  // what is placed in the container
  GtkWidget* mInner = nullptr;   // the label, button, bar or text view itself
  std::u16string mClass;
  DWORD mStyle = 0;
  std::u16string mText;
  int mCheck = -1;
};

struct DialogWindow {
  GtkBackend* mBackend = nullptr;
  HWND mHandle = nullptr;
  GtkWidget* mWindow = nullptr;
  GtkWidget* mFixed = nullptr;
  std::map<HWND, Control> mControls;
  WindowSnapshot mLast;
  bool mUpdating = false;
};

class GtkBackend : public Backend {
public:
  explicit GtkBackend(const HostApi& inHost) : mHost(inHost), mStart(std::chrono::steady_clock::now()) {
    mContext = gtk_widget_create_pango_context(gtk_invisible_new());
  }

  std::string GetName() const override { return "gtk"; }
  bool IsHeadless() const override { return false; }

  uint64_t Now() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mStart).count());
  }
  void Sleep(uint32_t inMilliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds)); }

  LONG GetBaseUnits() override {
    const LOGFONTW font = GetMessageFont();
    const SIZE size = MeasureText(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, DT_SINGLELINE | DT_NOPREFIX);
    const int bx = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
    const int by = std::max(1, static_cast<int>(size.cy));
    return static_cast<LONG>(static_cast<uint32_t>(bx) | (static_cast<uint32_t>(by) << 16));
  }

  int GetMetric(int inIndex) override {
    GdkRectangle area = {0, 0, 1920, 1080};
    if (GdkDisplay* display = gdk_display_get_default()) {
      if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                          : gdk_display_get_monitor(display, 0)) {
        gdk_monitor_get_geometry(monitor, &area);
      }
    }
    switch (inIndex) {
      case SM_CXSCREEN: return area.width;
      case SM_CYSCREEN: return area.height;
      case SM_CXICON:
      case SM_CYICON: return 32;
      default: return 0;
    }
  }

  LOGFONTW GetMessageFont() override {
    LOGFONTW font;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* description = pango_font_description_from_string(name ? name : "Sans 10");
    g_free(name);
    const std::u16string family = Utf16(pango_font_description_get_family(description));
    double points = pango_font_description_get_size(description) / double(PANGO_SCALE);
    if (pango_font_description_get_size_is_absolute(description)) points = points * 72 / 96;
    if (points <= 0) points = 10;
    pango_font_description_free(description);
    font.lfHeight = -static_cast<LONG>(std::lround(points * 96 / 72));
    font.lfWeight = 400;
    const size_t count = std::min<size_t>(family.size(), 31);
    std::copy_n(family.data(), count, font.lfFaceName);
    return font;
  }

  SIZE MeasureText(const LOGFONTW& inFont, const std::u16string& inText, int inMaxWidth, UINT inFormat) override {
    std::u16string text = (inFormat & DT_NOPREFIX) ? inText : WithoutPrefixes(inText);
    if (inFormat & DT_SINGLELINE) {
      for (auto& c : text) c = (c == u'\n' || c == u'\r') ? u' ' : c;
    }
    PangoLayout* layout = pango_layout_new(mContext);
    pango_layout_set_font_description(layout, Describe(inFont));
    const std::string utf8 = Utf8(text.empty() ? std::u16string(u" ") : text);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    if ((inFormat & DT_WORDBREAK) && inMaxWidth > 0) {
      pango_layout_set_width(layout, inMaxWidth * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return {text.empty() ? 0 : width, height};
  }

  void Opened(HWND inWindow) override {
    WindowSnapshot snapshot;
    if (!mHost.mSnapshot(inWindow, snapshot)) return;
    auto dialog = std::make_unique<DialogWindow>();
    dialog->mBackend = this;
    dialog->mHandle = inWindow;
    dialog->mWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(dialog->mWindow);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_title(window, Utf8(snapshot.mText).c_str());
    gtk_window_move(window, snapshot.mRect.left, snapshot.mRect.top);
    dialog->mFixed = gtk_fixed_new();
    gtk_widget_set_size_request(dialog->mFixed, snapshot.mRect.right - snapshot.mRect.left,
                                snapshot.mRect.bottom - snapshot.mRect.top);
    gtk_container_add(GTK_CONTAINER(window), dialog->mFixed);
    gtk_widget_add_events(dialog->mWindow, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(dialog->mWindow, "delete-event", G_CALLBACK(&GtkBackend::OnDelete), dialog.get());
    g_signal_connect(dialog->mWindow, "key-press-event", G_CALLBACK(&GtkBackend::OnKey), dialog.get());
    g_signal_connect(dialog->mWindow, "button-press-event", G_CALLBACK(&GtkBackend::OnClick), dialog.get());
    g_signal_connect(dialog->mFixed, "draw", G_CALLBACK(&GtkBackend::OnDraw), dialog.get());
    for (const auto& control : snapshot.mChildren) AddControl(*dialog, control);
    DialogWindow& added = *dialog;
    mDialogs[inWindow] = std::move(dialog);
    gtk_widget_show(added.mFixed);
    Sync(added, snapshot, true);
    gtk_widget_show(added.mWindow);
    gtk_window_present(window);
  }

  void Changed(HWND inWindow) override {
    const auto found = mDialogs.find(inWindow);
    if (found == mDialogs.end()) return;
    WindowSnapshot snapshot;
    if (mHost.mSnapshot(inWindow, snapshot)) Sync(*found->second, snapshot, false);
  }

  void Destroyed(HWND inWindow) override {
    const auto found = mDialogs.find(inWindow);
    if (found == mDialogs.end()) return;
    gtk_widget_destroy(found->second->mWindow);
    mDialogs.erase(found);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  void Idle(uint64_t inDeadline) override {
    guint timer = 0;
    if (inDeadline != UINT64_MAX) {
      const uint64_t now = Now();
      if (inDeadline <= now) return;
      timer = g_timeout_add(static_cast<guint>(std::min<uint64_t>(inDeadline - now, 60000)),
                            [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    }
    g_main_context_iteration(nullptr, TRUE);
    if (timer) {
      if (GSource* source = g_main_context_find_source_by_id(nullptr, timer)) g_source_destroy(source);
    }
  }

  void Wake() override { g_main_context_wakeup(nullptr); }

  void Beep(UINT inType) override {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
  }

  bool SetClipboard(const std::u16string& inText) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const std::string text = Utf8(inText);
    gtk_clipboard_set_text(clipboard, text.c_str(), -1);
    gtk_clipboard_store(clipboard);
    return true;
  }

  std::u16string GetClipboard() override {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::u16string result = Utf16(text);
    g_free(text);
    return result;
  }

  bool AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath) override {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(Utf8(inRequest.mTitle).c_str(), OwnerOf(inOwner),
                                                     GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                     "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, inRequest.mPromptOverwrite);
    if (!inRequest.mFolder.empty()) gtk_file_chooser_set_current_folder(files, Utf8(inRequest.mFolder).c_str());
    if (!inRequest.mFileName.empty()) gtk_file_chooser_set_current_name(files, Utf8(inRequest.mFileName).c_str());
    for (const auto& [name, pattern] : inRequest.mFilters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, Utf8(name).c_str());
      gtk_file_filter_add_pattern(filter, Utf8(pattern).c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
    const bool chosen = gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
    if (chosen) {
      gchar* path = gtk_file_chooser_get_filename(files);
      outPath = Utf16(path);
      g_free(path);
    }
    gtk_widget_destroy(chooser);
    return chosen && !outPath.empty();
  }

private:
  PangoFontDescription* Describe(const LOGFONTW& inFont) {
    if (mFont) pango_font_description_free(mFont);
    mFont = pango_font_description_new();
    std::u16string face(inFont.lfFaceName);
    pango_font_description_set_family(mFont, face.empty() ? "Sans" : Utf8(face).c_str());
    const int pixels = std::max(1, static_cast<int>(std::abs(inFont.lfHeight)));
    pango_font_description_set_absolute_size(mFont, pixels * PANGO_SCALE);
    if (inFont.lfWeight >= 700) pango_font_description_set_weight(mFont, PANGO_WEIGHT_BOLD);
    return mFont;
  }

  GtkWindow* OwnerOf(HWND inOwner) {
    const auto found = mDialogs.find(inOwner);
    return found == mDialogs.end() ? nullptr : GTK_WINDOW(found->second->mWindow);
  }

  void AddControl(DialogWindow& ioDialog, const WindowSnapshot& inControl) {
    Control control;
    control.mHandle = inControl.mHandle;
    control.mClass = inControl.mClass;
    control.mStyle = inControl.mStyle;
    const DWORD type = inControl.mStyle & BS_TYPEMASK;
    if (inControl.mClass == kButtonClass && type == BS_AUTOCHECKBOX) {
      control.mInner = gtk_check_button_new_with_mnemonic(Mnemonic(inControl.mText).c_str());
      g_signal_connect(control.mInner, "toggled", G_CALLBACK(&GtkBackend::OnToggled), &ioDialog);
    } else if (inControl.mClass == kButtonClass) {
      control.mInner = gtk_button_new_with_mnemonic(Mnemonic(inControl.mText).c_str());
      g_signal_connect(control.mInner, "clicked", G_CALLBACK(&GtkBackend::OnClicked), &ioDialog);
    } else if (inControl.mClass == kProgressClass) {
      control.mInner = gtk_progress_bar_new();
    } else if (inControl.mClass == kEditClass) {
      control.mInner = gtk_text_view_new();
      gtk_text_view_set_editable(GTK_TEXT_VIEW(control.mInner), !(inControl.mStyle & ES_READONLY));
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(control.mInner), GTK_WRAP_WORD);
      control.mWidget = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(control.mWidget), control.mInner);
      gtk_widget_show(control.mInner);
    } else if (inControl.mPaint.mIcons.empty() && inControl.mId != 1000) {
      control.mInner = gtk_label_new(nullptr);
      gtk_label_set_line_wrap(GTK_LABEL(control.mInner), TRUE);
      gtk_label_set_xalign(GTK_LABEL(control.mInner), 0);
      gtk_label_set_yalign(GTK_LABEL(control.mInner), (inControl.mStyle & SS_CENTERIMAGE) ? 0.5f : 0.0f);
    } else {
      control.mInner = gtk_image_new();
    }
    if (!control.mWidget) control.mWidget = control.mInner;
    g_object_set_data(G_OBJECT(control.mInner), "vek-window", inControl.mHandle);
    gtk_fixed_put(GTK_FIXED(ioDialog.mFixed), control.mWidget, inControl.mRect.left, inControl.mRect.top);
    ioDialog.mControls[inControl.mHandle] = control;
  }

  void Sync(DialogWindow& ioDialog, const WindowSnapshot& inSnapshot, bool inFirst) {
    ioDialog.mUpdating = true;
    GtkWindow* window = GTK_WINDOW(ioDialog.mWindow);
    if (inFirst || inSnapshot.mText != ioDialog.mLast.mText) gtk_window_set_title(window, Utf8(inSnapshot.mText).c_str());
    const int width = inSnapshot.mRect.right - inSnapshot.mRect.left;
    const int height = inSnapshot.mRect.bottom - inSnapshot.mRect.top;
    gtk_widget_set_size_request(ioDialog.mFixed, width, height);
    gtk_window_resize(window, width, height);
    gtk_window_set_deletable(window, inSnapshot.mCloseEnabled);
    gtk_window_set_keep_above(window, inSnapshot.mTopmost);
    gtk_widget_set_sensitive(ioDialog.mWindow, inSnapshot.mEnabled);
    for (const auto& state : inSnapshot.mChildren) {
      const auto found = ioDialog.mControls.find(state.mHandle);
      if (found == ioDialog.mControls.end()) continue;
      Control& control = found->second;
      gtk_fixed_move(GTK_FIXED(ioDialog.mFixed), control.mWidget, state.mRect.left, state.mRect.top);
      gtk_widget_set_size_request(control.mWidget, state.mRect.right - state.mRect.left, state.mRect.bottom - state.mRect.top);
      gtk_widget_set_sensitive(control.mWidget, state.mEnabled);
      if (state.mVisible) gtk_widget_show(control.mWidget);
      else gtk_widget_hide(control.mWidget);
      if (inFirst || state.mText != control.mText) {
        control.mText = state.mText;
        if (GTK_IS_BUTTON(control.mInner)) {
          gtk_button_set_label(GTK_BUTTON(control.mInner), Mnemonic(state.mText).c_str());
          gtk_button_set_use_underline(GTK_BUTTON(control.mInner), TRUE);
        } else if (GTK_IS_LABEL(control.mInner)) {
          const std::u16string shown = (state.mStyle & SS_NOPREFIX) ? state.mText : WithoutPrefixes(state.mText);
          gtk_label_set_text(GTK_LABEL(control.mInner), Utf8(shown).c_str());
        } else if (GTK_IS_TEXT_VIEW(control.mInner)) {
          gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(control.mInner)), Utf8(state.mText).c_str(), -1);
        }
      }
      if (GTK_IS_CHECK_BUTTON(control.mInner) && control.mCheck != state.mCheck) {
        control.mCheck = state.mCheck;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control.mInner), state.mCheck != 0);
      }
      if (GTK_IS_PROGRESS_BAR(control.mInner)) {
        const int range = std::max(1, state.mRangeMax - state.mRangeMin);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control.mInner), double(state.mPosition - state.mRangeMin) / range);
      }
      if (GTK_IS_IMAGE(control.mInner) && !state.mPaint.mIcons.empty()) {
        const std::string& source = state.mPaint.mIcons.front().second;
        if (!source.empty() && source.front() == '/') gtk_image_set_from_file(GTK_IMAGE(control.mInner), source.c_str());
        else gtk_image_set_from_icon_name(GTK_IMAGE(control.mInner), source.c_str(), GTK_ICON_SIZE_DIALOG);
      }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      if (state.mPaint.mHasTextColour && GTK_IS_LABEL(control.mInner)) {
        const GdkRGBA colour = Colour(state.mPaint.mTextColour);
        gtk_widget_override_color(control.mInner, GTK_STATE_FLAG_NORMAL, &colour);
      }
#pragma GCC diagnostic pop
      if (state.mDefault && GTK_IS_BUTTON(control.mInner)) {
        gtk_widget_set_can_default(control.mInner, TRUE);
        gtk_window_set_default(window, control.mInner);
      }
    }
    ioDialog.mLast = inSnapshot;
    gtk_widget_queue_draw(ioDialog.mFixed);
    ioDialog.mUpdating = false;
  }

  static HWND WindowOf(GtkWidget* inWidget) {
    return static_cast<HWND>(g_object_get_data(G_OBJECT(inWidget), "vek-window"));
  }

  static void OnClicked(GtkWidget* inButton, DialogWindow* inDialog) {
    if (!inDialog->mUpdating) inDialog->mBackend->mHost.mPost(WindowOf(inButton), BM_CLICK, 0, 0, 0);
  }

  static void OnToggled(GtkWidget* inButton, DialogWindow* inDialog) {
    if (!inDialog->mUpdating) inDialog->mBackend->mHost.mPost(WindowOf(inButton), BM_CLICK, 0, 0, 0);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, DialogWindow* inDialog) {
    if (inDialog->mLast.mCloseEnabled) inDialog->mBackend->mHost.mPost(inDialog->mHandle, WM_SYSCOMMAND, SC_CLOSE, 0, 0);
    return TRUE;  // the model decides whether the window goes
  }

  static gboolean OnClick(GtkWidget*, GdkEventButton*, DialogWindow* inDialog) {
    inDialog->mBackend->mHost.mPost(inDialog->mHandle, WM_LBUTTONDOWN, 0, 0, 0);
    return FALSE;
  }

  static gboolean OnKey(GtkWidget* inWindow, GdkEventKey* inEvent, DialogWindow* inDialog) {
    const int key = KeyOf(inEvent->keyval);
    if (!key) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(inWindow));
    // Typing in a text box stays there, but for the keys the dialog acts on.
    if (focus && GTK_IS_TEXT_VIEW(focus) && key != VK_ESCAPE && key != VK_RETURN && key != VK_TAB &&
        !((inEvent->state & GDK_CONTROL_MASK) && key == 'C')) {
      return FALSE;
    }
    HWND target = focus ? WindowOf(focus) : nullptr;
    if (!target) target = inDialog->mHandle;
    uint8_t modifiers = 0;
    if (inEvent->state & GDK_CONTROL_MASK) modifiers |= kModControl;
    if (inEvent->state & GDK_SHIFT_MASK) modifiers |= kModShift;
    inDialog->mBackend->mHost.mPost(target, WM_KEYDOWN, static_cast<WPARAM>(key), 0, modifiers);
    return TRUE;
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* inCairo, DialogWindow* inDialog) {
    // The fills the dialog painted, then the backgrounds its static controls asked for.
    for (const auto& [rect, colour] : inDialog->mLast.mPaint.mFills) {
      const GdkRGBA rgba = Colour(colour);
      cairo_set_source_rgb(inCairo, rgba.red, rgba.green, rgba.blue);
      cairo_rectangle(inCairo, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
      cairo_fill(inCairo);
    }
    for (const auto& control : inDialog->mLast.mChildren) {
      if (!control.mPaint.mHasBackground || !control.mVisible) continue;
      const GdkRGBA rgba = Colour(control.mPaint.mBackground);
      cairo_set_source_rgb(inCairo, rgba.red, rgba.green, rgba.blue);
      cairo_rectangle(inCairo, control.mRect.left, control.mRect.top, control.mRect.right - control.mRect.left,
                      control.mRect.bottom - control.mRect.top);
      cairo_fill(inCairo);
    }
    return FALSE;
  }

  HostApi mHost;
  std::chrono::steady_clock::time_point mStart;
  PangoContext* mContext = nullptr;
  PangoFontDescription* mFont = nullptr;
  std::map<HWND, std::unique_ptr<DialogWindow>> mDialogs;
};

}  // namespace

}  // namespace platform::dialog

extern "C" __attribute__((visibility("default"))) platform::dialog::Backend* VekDialogCreateGtkBackend(
    const platform::dialog::HostApi* inHost) {
  if (!inHost || !gtk_init_check(nullptr, nullptr)) return nullptr;
  return new platform::dialog::GtkBackend(*inHost);
}
