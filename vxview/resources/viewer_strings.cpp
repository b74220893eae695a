// The viewer's string table: every text the viewer shows, by number. Message
// boxes, prompts, dialog titles and filters are loaded from here by id.
#include "vxview/resources/viewer_resources.h"

// Supplies the rows that RegisterViewerResources walks at start-up, handing each id and text to
// desk::ResourceAddString. From then on callers go by id: ShowStringBox and its like fetch the
// text with desk::LoadStringRes into a buffer of their own, so a row's place in the table carries
// no meaning. Some rows are printf formats, and their conversions are a contract with the code
// that fills them in: IDS_READ_ERROR takes one string, while IDS_PIXEL_DEPTH takes a long and then
// an int. Changing a conversion here means changing the arguments at the call too.
const StringResource kViewerStrings[] = {
    {IDS_CAPTION, "Korvex - Vistaro Viewer"},
    {IDS_NO_LIBRARY, "Could not open the RenderWare library."},
    {IDS_CAMERA_NO_MEMORY, "Insufficient memory to create the 3D camera."},
    {IDS_NO_CAMERA, "Could not create the 3D camera."},
    {IDS_NO_SCENE, "Could not create the 3D scene."},
    {IDS_HEADER_TYPE, "[RW err %d] Error reading header type."},
    {IDS_HEADER_DATA, "[RW err %d] Error reading header data."},
    {IDS_PIXEL_DEPTH,
     "Your configuration is incompatible with imported file pixel depth. Yours is %ld, "
     "expected is %d."},
    {IDS_INCOMPATIBLE, "Attempt to open incompatible file failed: %s."},
    {IDS_READ_ERROR, "An error occurred reading the Vistaro file: %s."},
    {IDS_ONE_FILE,
     "The Korvex - Vistaro can load only one file at a time. The first file will be loaded."},
    {IDS_OPEN_SCENE_FIRST,
     "It is necessary to open the Vistaro file before a script can be used.  Open a Vistaro "
     "File now?"},
    {IDS_SAVE_SETTINGS, "Save the new Viewer settings?"},
    {IDS_ALREADY_RUNNING,
     "The Korvex - Vistaro (TM) is already running. Only a single Vistaro can run at any one "
     "time."},
    {IDS_ROTATE_CAMERA, "Rotate Camera"},
    {IDS_MOVE_CAMERA, "Move Camera"},
    {IDS_DYNAMIC_ZOOM, "Dynamic Zoom"},
    {IDS_ROTATE, "Rotate"},
    {IDS_MOVE_BACK_CLIP, "Move Back Clip"},
    {IDS_MOVE_FRONT_CLIP, "Move Front Clip"},
    {IDS_ROTATE_DRAWING_AXIS, "Rotate about drawing axis"},
    {IDS_ROTATE_VIEW_AXIS, "Rotate about view axis"},
    {IDS_SECOND_POINT, "Enter Second Point"},
    {IDS_FIRST_POINT, "Enter First Point"},
    {IDS_FIRST_WINDOW_POINT, "Enter first window point"},
    {IDS_SCENE_FILTER, "Vistaro File"},
    {IDS_OPEN_SCENE_TITLE, "Open Vistaro File"},
    {IDS_SCRIPT_FILTER, "Vistaro Animation Script"},
    {IDS_OPEN_SCRIPT_TITLE, "Open Vistaro Script"},
    {IDS_STATUS_FONT, "MS Sans Serif"},
    {IDS_PROMPT_OPEN, "Open File"},
    {IDS_PROMPT_ZOOM_IN, "Zoom In"},
    {IDS_PROMPT_ZOOM_OUT, "Zoom Out"},
    {IDS_PROMPT_WINDOW_AREA, "Window Area"},
    {IDS_PROMPT_FIT, "Fit"},
    {IDS_PROMPT_STOP, "Stop Animation"},
    {IDS_PROMPT_PLAY, "Play Animation"},
    {IDS_PROMPT_REVERSE, "Reverse Animation"},
    {IDS_PROMPT_REWIND, "Rewind Animation"},
    {IDS_SAVED_VIEWS, "&Saved Views"},
};
// The count has to be worked out here, where the array's size is known; the header declares the
// array without one. A row added above is therefore registered with no other edit.
const int kViewerStringCount = sizeof(kViewerStrings) / sizeof(kViewerStrings[0]);
