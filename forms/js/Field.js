// Field objects: a name and the ID the engine gives them; every property and method goes
// to the model through fieldFuncCall with that ID.

function Field(name) {
    this.name = name;
    this.ID = "";
}

Object.defineProperty(Field.prototype, "value", {
    get: function () {
        return fieldFuncCall("getValue", this.ID);
    },
    set: function (value) {
        fieldFuncCall("setValue", this.ID, value);
    }
});

Object.defineProperty(Field.prototype, "valueAsString", {
    get: function () {
        return fieldFuncCall("getValueAsString", this.ID);
    }
});

Object.defineProperty(Field.prototype, "defaultValue", {
    get: function () {
        return fieldFuncCall("getDefaultValue", this.ID);
    }
});

Object.defineProperty(Field.prototype, "readonly", {
    get: function () {
        return fieldFuncCall("getReadonly", this.ID);
    },
    set: function (value) {
        fieldFuncCall("setReadonly", this.ID, value);
    }
});

Field.prototype.getArray = function () {
    return fieldFuncCall("getArray", this.ID);
};

Field.prototype.buttonImportIcon = function () {
    return fieldFuncCall("buttonImportIcon", this.ID);
};

Field.prototype.buttonSetCaption = function (cCaption) {
    return fieldFuncCall("buttonSetCaption", this.ID, cCaption);
};

Field.prototype.buttonGetCaption = function () {
    return fieldFuncCall("buttonGetCaption", this.ID);
};
