// cli/error_report.cpp - names the input, the output or the element an error came from, and
// prints the error line of a step that failed (report).
// An error inside the audio source becomes "cannot read" or "cannot decode" for the input (with
// the missing plugin, when a missing-plugin message came first), one inside the output sink
// "cannot write" for the output; anything else names the element by its factory. Used by the run
// loop's bus watch (pipeline_run.cpp) and by the still's pull loop (still_command.cpp).
#include "cli/error_report.h"

#include "cli/gst_setup.h"

#include <gst/pbutils/missing-plugins.h>

#include <cstring>

namespace vorbel::cli {

namespace {

bool is_inside(GstObject *object, GstElement *ancestor)
{
    for (GstObject *at = object; at && ancestor; at = GST_OBJECT_PARENT(at)) {
        if (at == GST_OBJECT(ancestor))
            return true;
    }
    return false;
}

// Tells whether an error is a source element (file, network or device; not a bin such as
// uridecodebin) whose own reading failed without saying why: the flow error it ends with names
// no other cause ("not-linked" would mean nothing downstream took the data).
bool is_failed_source(GstObject *object, const GError *error, const gchar *debug)
{
    return GST_IS_ELEMENT(object) && !GST_IS_BIN(object) &&
           GST_OBJECT_FLAG_IS_SET(object, GST_ELEMENT_FLAG_SOURCE) &&
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED) && debug &&
           std::strstr(debug, "reason error (");
}

} // namespace

bool note_missing_plugin(GstMessage *message, std::string *description)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT || !gst_is_missing_plugin_message(message))
        return false;
    gchar *text = gst_missing_plugin_message_get_description(message);
    *description = text ? text : "";
    g_free(text);
    return true;
}

void report_error(const RunPlan &plan, GstMessage *message, const std::string &missing_plugin)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    GstObject *origin = GST_MESSAGE_SRC(message);
    std::string subject = element_label(origin);
    std::string problem = error_text(error);
    if (plan.source && is_inside(origin, plan.source)) {
        subject = plan.input_label;
        if (!missing_plugin.empty())
            problem = "cannot decode: missing GStreamer plugin for " + missing_plugin;
        else if (error->domain == GST_RESOURCE_ERROR)
            problem = "cannot read: " + problem;
        else if (is_failed_source(origin, error, debug))
            // A network source that gets no connection or no answer says no more than this.
            problem = "cannot read: the source stopped (no connection, or no answer)";
        else
            problem = "cannot decode: " + problem;
    } else if (plan.output && is_inside(origin, plan.output)) {
        subject = plan.output_label;
        problem = "cannot write: " + problem;
    }
    if (plan.verbose && debug)
        problem += std::string(" (") + debug + ")";
    report(subject, problem);
    g_clear_error(&error);
    g_free(debug);
}

bool report_waiting_error(const RunPlan &plan, std::string *missing_plugin, bool *ended)
{
    GstBus *bus = gst_element_get_bus(plan.pipeline);
    bool reported = false;
    while (!reported) {
        GstMessage *message = gst_bus_pop(bus);
        if (!message)
            break;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            report_error(plan, message, *missing_plugin);
            reported = true;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            *ended = true;
        } else {
            note_missing_plugin(message, missing_plugin);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return reported;
}

void report_start_failure(const RunPlan &plan, std::string *missing_plugin)
{
    bool ended = false;
    if (!report_waiting_error(plan, missing_plugin, &ended))
        report(plan.task, "the pipeline could not start");
}

} // namespace vorbel::cli
