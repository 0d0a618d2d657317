#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/window_record.h"

#include <algorithm>
#include <cassert>
#include <future>
#include <utility>

#include <gdk/gdkx.h>

// Message boxes: a GtkMessageDialog per box, opened on the UI thread while the
// asking thread waits for its answer.

namespace ky::shell::gtk {

// The answer the asking thread waits for. Whoever drops the last reference
// without answering (a task that never ran, a box closed by the shell's end)
// answers for it, so the asking thread never waits for a box that is gone.
struct GtkShell::PendingBox {
    std::promise<Result<MessageAnswer>> promise;
    bool answered { false };

    void answer(Result<MessageAnswer> result)
    {
        if (answered)
            return;
        answered = true;
        promise.set_value(std::move(result));
    }

    PendingBox() = default;
    PendingBox(const PendingBox&) = delete;
    PendingBox& operator=(const PendingBox&) = delete;
    ~PendingBox() { answer(Error("the window shell has ended")); }
};

namespace {

// What the dialog's response handler needs; freed with the handler when the dialog goes.
struct BoxData {
    std::vector<void*>* open_boxes { nullptr };
    MessageBoxKind kind { MessageBoxKind::Error };
    std::shared_ptr<GtkShell::PendingBox> pending;
};

MessageAnswer answer_for(MessageBoxKind kind, int response)
{
    if (kind == MessageBoxKind::Error)
        return MessageAnswer::Ok;
    // Escape and the close button give GTK_RESPONSE_DELETE_EVENT: the user did not say yes.
    return response == GTK_RESPONSE_YES ? MessageAnswer::Yes : MessageAnswer::No;
}

void on_response(GtkDialog* dialog, int response, gpointer data)
{
    auto* box = static_cast<BoxData*>(data);
    box->pending->answer(answer_for(box->kind, response));
    std::erase(*box->open_boxes, static_cast<void*>(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_box_data(gpointer data, GClosure*) { delete static_cast<BoxData*>(data); }

// GTK shows only valid UTF-8; anything else is replaced rather than refused.
std::string valid_utf8(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid ? valid : "";
    g_free(valid);
    return result;
}

guint32 server_time(GtkWidget* window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
}

}

Result<MessageAnswer> GtkShell::message_box(MessageBoxSpec spec)
{
    // The box needs the UI thread's loop while the caller waits: waiting there would never end.
    if (is_ui_thread())
        return Error("a message box cannot wait on the UI thread");
    if (!m_display_open)
        return Error("the window shell has no display to show a message box on");
    auto pending = std::make_shared<PendingBox>();
    auto answer = pending->promise.get_future();
    // When the loop has ended the task is dropped unrun and the box answers that.
    (void)m_queue.post([this, spec = std::move(spec), pending = std::move(pending)]() mutable { open_message_box(std::move(spec), std::move(pending)); });
    return answer.get();
}

void GtkShell::open_message_box(MessageBoxSpec spec, std::shared_ptr<PendingBox> pending)
{
    assert(is_ui_thread());
    if (m_finished)
        return; // dropping `pending` answers that the shell has ended
    GtkWindow* owner = nullptr;
    if (spec.owner) {
        if (auto* record = find(*spec.owner))
            owner = GTK_WINDOW(record->window);
    }
    bool yes_no = spec.kind == MessageBoxKind::YesNo;
    std::string text = valid_utf8(spec.text);
    // Like a native box, one with an owner blocks its owner until answered; one
    // without blocks none of the program's windows.
    GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags {}, yes_no ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
        yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(spec.caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // It must reach the user above the game even when no window of ours is shown.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* data = new BoxData { .open_boxes = &m_message_boxes, .kind = spec.kind, .pending = std::move(pending) };
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), data, free_box_data, GConnectFlags {});
    m_message_boxes.push_back(dialog);
    gtk_widget_show_all(dialog);
    gtk_window_present_with_time(GTK_WINDOW(dialog), server_time(dialog));
}

void GtkShell::close_message_boxes()
{
    assert(is_ui_thread());
    // Destroying a box frees its response handler, whose pending answer then says the shell ended.
    for (void* dialog : std::exchange(m_message_boxes, {}))
        gtk_widget_destroy(static_cast<GtkWidget*>(dialog));
}

}
