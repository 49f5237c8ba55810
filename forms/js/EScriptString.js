// The application's localised message texts by key.

var EScriptString = {
    get: function (strID) {
        return arguments.length < 1 ? getEScriptString() : getEScriptString(strID);
    }
};
