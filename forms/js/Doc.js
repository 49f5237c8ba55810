// The document: field look-up by full name, and a form reset that only logs.

var Doc = {
    getField: function (cName) {
        return arguments.length < 1 ? lookupField() : lookupField(cName);
    },
    resetForm: function () {
        console.println("resetForm");
    }
};

function getField(cName) {
    return arguments.length < 1 ? lookupField() : lookupField(cName);
}

function resetForm() {
    console.println("resetForm");
}
