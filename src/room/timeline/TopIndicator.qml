import QtQuick
import Zav.Ui

// The top row's spinner while older history remains. The row is kept built even far from the view (the
// list keeps its current item), so it turns only while an older page is really being fetched, which
// starts only when the view comes near the top.
Spinner {
    property bool fetching

    running: fetching
}
