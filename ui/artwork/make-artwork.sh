#!/usr/bin/env bash
# Makes Mirrowvale's artwork from nothing but ffmpeg's drawing filters and the DejaVu
# font: a glowing heart, its left half orange and its right half light blue, on the
# app's near-black ground. The results are committed; run this only to change them.
#   needs: ffmpeg (with libx264), fonts-dejavu-core
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
thin=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The heart curve (x²+y²−1)³ − x²y³ ≤ 0 in a square of side W; f < 0 inside. Outside,
# a glow fades with f. Orange #ff8a3d on the left, light blue #8fd8ff on the right.
f='(pow(pow((X-W/2)/(W*0.3),2)+pow((H*0.46-Y)/(H*0.3),2)-1,3)-pow((X-W/2)/(W*0.3),2)*pow((H*0.46-Y)/(H*0.3),3))'
inside="lte($f,0)"
glow="exp(-8*max($f,0))"
left="lt(X,W/2)"
heart() { # size ground_alpha output
  local size=$1 ground=$2 out=$3 mix
  # On an opaque ground the glow blends into it; on a transparent one it is the heart's
  # own colour fading out.
  if [[ $ground == 255 ]]; then mix="$glow*0.55"; else mix=1; fi
  local r="if($inside,if($left,255,143),if($left,255,143)*$mix+13*(1-$mix))"
  local g="if($inside,if($left,138,216),if($left,138,216)*$mix+11*(1-$mix))"
  local b="if($inside,if($left,61,255),if($left,61,255)*$mix+16*(1-$mix))"
  ffmpeg -loglevel error -y -f lavfi -i "color=c=black@0:s=${size}x${size},format=rgba" -frames:v 1 -vf \
    "geq=r='$r':g='$g':b='$b':a='if($inside,255,max($ground,255*$glow*0.8))'" "$out"
}

# Window icon: 32 x 32 RGBA on the near-black ground.
heart 32 255 shell/window-icon.png

# Rail logo: the heart alone on a transparent ground.
heart 256 0 artwork/mirrowvale-logo.png  # inlined into desktop/index.html as a data: URL

# Header banner: heart, word mark and tagline on a transparent ground (3:1).
heart 300 0 "$work/heart300.png"
ffmpeg -loglevel error -y -f lavfi -i "color=c=black@0:s=1024x341,format=rgba" -i "$work/heart300.png" -frames:v 1 \
  -filter_complex "[0][1]overlay=20:20,drawtext=fontfile=$font:text='Mirrowvale':fontsize=100:fontcolor=#f4eefc:x=330:y=100,drawtext=fontfile=$thin:text='Private stories with characters of your own':fontsize=28:fontcolor=#ff9a55:x=336:y=228" \
  desktop/mirrowvale-header-banner.png

# Start-up video: 3 seconds, the heart grows in and the word mark fades up; H.264 with a
# silent AAC track, small enough to keep in the repository.
heart 360 0 "$work/heart360.png"
ffmpeg -loglevel error -y \
  -f lavfi -i "color=c=#0d0b10:s=960x540:r=24:d=3" -loop 1 -t 3 -i "$work/heart360.png" \
  -f lavfi -i "anullsrc=r=44100:cl=stereo" \
  -filter_complex "[1]format=rgba,fade=t=in:st=0:d=1.2:alpha=1,scale=w='min(360,200+160*t)':h=-1:eval=frame[h];[0][h]overlay=x=(W-w)/2:y=(H-h)/2-60:eval=frame,drawtext=fontfile=$font:text='Mirrowvale':fontsize=64:fontcolor=#f4eefc:alpha='min(1,max(0,(t-1)/1))':x=(w-text_w)/2:y=400[v]" \
  -map "[v]" -map 2 -t 3 -c:v libx264 -pix_fmt yuv420p -crf 32 -preset veryslow -c:a aac -b:a 32k -movflags +faststart \
  desktop/video/mirrowvale-startup.mp4
ls -l shell/window-icon.png artwork/mirrowvale-logo.png desktop/mirrowvale-header-banner.png desktop/video/mirrowvale-startup.mp4
