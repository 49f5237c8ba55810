// The live ink brush: one point sprite per stamp, placed in pixels by MVP.
#ifdef GL_ES
precision highp float;
#endif
attribute vec4 inVertex;
uniform mat4 MVP;
uniform float pointSize;
uniform vec4 vertexColor;
varying vec4 color;

void main()
{
    gl_Position = MVP * inVertex;
    gl_PointSize = pointSize;
    color = vertexColor;
}
