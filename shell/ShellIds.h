#pragma once

// Commands, controls and texts of the shell, by the numbers of the original
// resource table. Each widget's objectName is its control number, and each
// menu action's objectName its command number, so tests can find them.

inline constexpr int kCmdNewPreview = 57600;  // File > Create Preview..., Ctrl+N: shows the dialog
inline constexpr int kCmdOpenPreview = 57601;
inline constexpr int kCmdSave = 57603;
inline constexpr int kCmdCopy = 57634;
inline constexpr int kCmdCut = 57635;
inline constexpr int kCmdPaste = 57637;
inline constexpr int kCmdUndo = 57643;
inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdNextPane = 57680;
inline constexpr int kCmdPrevPane = 57681;
inline constexpr int kCmdHolopixel05 = 32773;
inline constexpr int kCmdHolopixel08 = 32774;
inline constexpr int kCmdHolopixel16 = 32776;
inline constexpr int kCmdStatusBar = 59393;
inline constexpr int kCmdExportView = 32780;
inline constexpr int kCmdExportSweep = 32781;
inline constexpr int kCmdExportSweepVideo = 32788;
inline constexpr int kCmdExportRoomPng = 32789;
inline constexpr int kCmdExportRoomVideo = 32790;
inline constexpr int kCmdExportPage = 32791;
inline constexpr int kCmdExportSheet = 32792;
inline constexpr int kCmdDepthBudget = 32793;    // View > Depth Budget: the depth map over the hologram
inline constexpr int kCmdResetView = 32782;        // View > Reset View, 0
inline constexpr int kCmdWheelUpZoomsIn = 32783;   // View > Wheel Up Zooms In (remembered)
inline constexpr int kCmdProperties = 32784;       // File > Properties..., Ctrl+I
inline constexpr int kCmdShortcuts = 32785;        // Help > Keyboard Shortcuts, F1
inline constexpr int kCmdNextPreview = 32786;      // Page Down: the next preview of the folder
inline constexpr int kCmdPreviousPreview = 32787;  // Page Up
inline constexpr int kCmdRecentFile1 = 57616;  // the recent files are 57616 onwards, newest first

inline constexpr int kIdStatusBar = 59393;
inline constexpr int kIndicatorCaps = 59137;
inline constexpr int kIndicatorNum = 59138;
inline constexpr int kIndicatorScroll = 59139;

inline constexpr int kViewStatusPane = 59140;  // "View 328 / 640  lit 96–548"
inline constexpr int kCtlPreview = 1001;     // the view's preview control
inline constexpr int kCtlAboutText = 1011;   // About box text
inline constexpr int kCtlOk = 1;
inline constexpr int kCtlCancel = 2;
inline constexpr int kCtlGroup = -1;

// Create Preview dialog, template 310.
inline constexpr int kCtlImagePreview = 1002;
inline constexpr int kCtlFolder = 1003;
inline constexpr int kCtlBrowse = 1004;
inline constexpr int kCtlProgressRed = 1005;
inline constexpr int kCtlProgressGreen = 1006;
inline constexpr int kCtlProgressBlue = 1007;
inline constexpr int kCtlProgressSave = 1008;
inline constexpr int kCtlCreate = 1009;
inline constexpr int kCtlInfo = 1010;
inline constexpr int kCtlStatus = 1011;
inline constexpr int kCtlReverseOrder = 1012;  // our own: the "Reverse order" check box
// Our own: the key plane's shift and the crop, in a row below the others.
inline constexpr int kCtlKeyShift = 1013;
inline constexpr int kCtlCropWidth = 1014;
inline constexpr int kCtlCropHeight = 1015;
inline constexpr int kCtlCropX = 1016;
inline constexpr int kCtlCropY = 1017;
inline constexpr int kCtlKeyAuto = 1025;  // our own: the key plane shift's "Auto" button
// Our own: the key point picker's button, and a video's frames, start, end
// and alignment, in a row below the key plane.
inline constexpr int kCtlKeyPick = 1026;
inline constexpr int kCtlFrames = 1027;
inline constexpr int kCtlStart = 1028;
inline constexpr int kCtlEnd = 1029;
inline constexpr int kCtlAlign = 1030;
// The key point dialog's two pictures.
inline constexpr int kCtlKeyPointFirst = 1031;
inline constexpr int kCtlKeyPointLast = 1032;

inline constexpr int kSplashBitmapId = 315;
inline constexpr int kIconId = 128;

inline constexpr const char* kAppTitle = "Marnox";
inline constexpr const char* kWindowTitle = "Marnox Viewer v2.1";
inline constexpr const char* kAboutText = "Marnox Viewer v2.1";
inline constexpr const char* kAboutCaption = "About";
// The project states no licence of its own yet; this line says what users
// may rely on until it does.
inline constexpr const char* kLicenceLine = "Licence: as stated by the Marnox project. Provided as is, without warranty.";
inline constexpr const char* kIdleStatusText = "Ready";
inline constexpr const char* kCreateDialogCaption = "Create Preview";
inline constexpr const char* kPreviewFilter = "Hologram Preview Files(*.trv)";
inline constexpr const char* kBrowseTitle = "Please select directory.  Then click OK.";
// The folder picker's accept button, as its title tells the user to click.
inline constexpr const char* kBrowseAccept = "OK";
// The status line until the user has chosen an image folder for the first
// time: the home folder it opens on was not the user's choice.
inline constexpr const char* kFirstUseHint = "Choose a folder of numbered images with Browse...";
inline constexpr const char* kFailedToGetPath = "Failed to get path...";
inline constexpr const char* kCreationInProgress = "Preview creation is in progress.";
inline constexpr const char* kSettingsSection = "settings";
inline constexpr const char* kSettingsImageFolder = "Image Folder";
inline constexpr const char* kSettingsReverseOrder = "Reverse Order";  // "1" or "0"
inline constexpr const char* kReverseOrderText = "Reverse order";
inline constexpr const char* kReverseOrderTip =
    "Take the images in the opposite order: the last image is the leftmost camera.";
inline constexpr const char* kKeyShiftText = "Key plane shift";
inline constexpr const char* kKeyShiftUnit = "px per image";
inline constexpr const char* kKeyShiftTip =
    "Image i moves right by (i - middle) x this many pixels (negative or fractional too): what sits at the depth "
    "it cancels lies on the hologram's surface. Only the area every image still covers is kept.";
inline constexpr const char* kKeyAutoText = "Auto";
inline constexpr const char* kKeyAutoTip =
    "Measure the motion of the scene from image to image and take the shift that centres it: the nearest and the "
    "farthest points then blur alike.";
inline constexpr const char* kKeyAutoUnmeasured = "The images have too little detail to measure their depth.";
inline constexpr const char* kKeyPickText = "Key point...";
inline constexpr const char* kKeyPickTip =
    "Click one point of the scene in the first and in the last image: the shift keeps it still.";
inline constexpr const char* kKeyPointTitle = "Key Point";
inline constexpr const char* kKeyPointHint =
    "Click the same point of the scene in the first image (left) and in the last image (right).";
inline constexpr const char* kFramesText = "Frames";
inline constexpr const char* kFramesTip = "Take this many frames of the video, spread evenly. Empty for all (up to 1000).";
inline constexpr const char* kStartText = "Start";
inline constexpr const char* kEndText = "End";
inline constexpr const char* kTimeTip =
    "Take the video's frames from this time (such as 2.5 or 1:30) up to the end time. Empty for the whole video.";
inline constexpr const char* kAlignText = "Align";
inline constexpr const char* kAlignTip = "Measure each frame's vertical offset from the one before and remove it.";
inline constexpr const char* kCropText = "Crop";
inline constexpr const char* kCropTip =
    "Keep this rectangle of every image (width, height, and its top left corner from the left and the top), "
    "before the shift. Empty or 0 for the whole image.";
// The chooser behind Browse... takes a folder of images or a video file.
inline constexpr const char* kVideoFilter = "Folders and videos (%1)";

// The creation engine: "channel-files" for the reference engine; anything
// else (or no key) means the direct engine.
inline constexpr const char* kSettingsEngine = "Engine";
// The threads a run works on, 1 to 64, so that runs side by side can share
// the machine; anything else (or no key) means one per CPU the process may use.
inline constexpr const char* kSettingsThreads = "Threads";

inline constexpr const char* kCreatePreviewItem = "Create Preview...\tCtrl+N";
// File > Export and its entries.
inline constexpr const char* kExportMenu = "&Export";
inline constexpr const char* kExportViewItem = "&View as PNG...";
inline constexpr const char* kExportSweepItem = "&Sweep as WebP...";
inline constexpr const char* kExportSweepVideoItem = "Sweep as Vi&deo...";
inline constexpr const char* kExportRoomPngItem = "&Room as PNG...";
inline constexpr const char* kExportRoomVideoItem = "Roo&m as Video...";
inline constexpr const char* kExportPageItem = "&Web Page...";
inline constexpr const char* kExportSheetItem = "&Proof Sheet...";
