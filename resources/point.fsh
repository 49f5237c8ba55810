// The brush texture (premultiplied white) tinted with the stroke colour: premultiplied
// output for the blend factors ONE, ONE_MINUS_SRC_ALPHA.
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D texture;
varying vec4 color;

void main()
{
    gl_FragColor = color * texture2D(texture, gl_PointCoord);
}
