#include "src/workspace/jobs/build/build_scripts.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/android_build/android_files.h"
#include "src/workspace/android_build/gradle_edits.h"
#include "src/workspace/android_build/project_repair.h"
#include "src/workspace/jobs/text_case.h"
#include "src/workspace/main_helpers.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The script templates are Mac scripts (Xcode, Android Studio's SDK, BSD sed).
// Every value they carry is filled in at an @@NAME@@ mark, already quoted for the
// shell (and for sed, XML, Kotlin or TOML where it lands there), so that no value
// can end a quote or run a command.

constexpr std::string_view kNdkLookup = R"SH(export ANDROID_HOME="$HOME/Library/Android/sdk"
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk"
NDK_VERSION=$(ls -1 "$ANDROID_NDK_HOME" 2>/dev/null | grep -E '^[0-9]+\.' | sort -V | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_NDK_HOME/$NDK_VERSION"
)SH";

constexpr std::string_view kIconFunction = R"SH(# Generated launcher icons give way to the project's own: the webp icons go, and so
# do the adaptive icons, which would win over the PNG icons on Android 8 and later.
replace_launcher_icons() {
    local res_dir="$1"
    local icon_source="$2"
    find "$res_dir" \( -name "ic_launcher.webp" -o -name "ic_launcher_round.webp" \) -type f -delete
    rm -f "$res_dir/mipmap-anydpi-v26/ic_launcher.xml" "$res_dir/mipmap-anydpi-v26/ic_launcher_round.xml"
    for icon_dir in "$icon_source"/mipmap-*; do
        if [ -d "$icon_dir" ]; then
            cp -R "$icon_dir" "$res_dir/"
        fi
    done
}
)SH";

constexpr std::string_view kIosTemplate = R"SH(#!/bin/bash

# build_ios_distribution.sh - Consolidated Build Script for @@APP_NAME_COMMENT@@
# Handles building, validation fixes, signing (with Entitlements), and packaging.

set -e

APP_NAME=@@APP_NAME@@
BUNDLE_ID=@@BUNDLE_ID@@
IDENTITY=@@IDENTITY@@
PROJECT_NAME=@@PROJECT_NAME@@
BUILD_NUMBER=@@BUILD_NUMBER@@
VERSION=@@VERSION@@
GLOBAL_PROFILE=@@PROFILE@@
IPA_NAME=@@IPA_NAME@@
OUTPUT_DIR="target/ios/ipa"
DX_IOS_DIR="target/dx/$PROJECT_NAME/release/ios"
ENTITLEMENTS="Entitlements.plist"
PROJECT_ROOT="$(pwd)"

echo "🚀 Starting iOS Build for App Store Distribution..."

if ! command -v dx > /dev/null 2>&1; then
    echo "❌ Dioxus CLI (dx) not found. Please install it."
    exit 1
fi

# Apple's validator reads the icon's real format, not its extension.
if [ -f "assets/icon.png" ]; then
    sips -s format png "assets/icon.png" --out "assets/icon.png" > /dev/null
    echo "✅ Icon normalized to true PNG format."
fi

echo "🧹 Cleaning old builds..."
rm -rf "target/dx/$PROJECT_NAME/release/ios" "target/dx/$PROJECT_NAME/release/web"
echo "📦 Building Rust project for iOS (Release - Device)..."
dx build --platform ios --release --target aarch64-apple-ios

APP_BUNDLE=""
for candidate in "$DX_IOS_DIR"/*.app; do
    if [ -d "$candidate" ]; then
        APP_BUNDLE="$candidate"
        break
    fi
done
if [ -z "$APP_BUNDLE" ]; then
    echo "❌ Could not find generated .app bundle in $DX_IOS_DIR"
    ls -la "$DX_IOS_DIR" 2>/dev/null || echo "   (directory does not exist)"
    exit 1
fi
echo "✅ Found App Bundle: $APP_BUNDLE"

echo "📦 Packaging IPA structure..."
mkdir -p "$OUTPUT_DIR"
rm -rf "$OUTPUT_DIR/Payload"
mkdir -p "$OUTPUT_DIR/Payload"
cp -R "$APP_BUNDLE" "$OUTPUT_DIR/Payload/"
APP_PATH="$OUTPUT_DIR/Payload/$(basename "$APP_BUNDLE")"
PLIST_PATH="$APP_PATH/Info.plist"

echo "🎨 Generating App Icons..."
ICON_SOURCE="assets/icon.png"
if [ -f "$ICON_SOURCE" ]; then
    echo "   Found source icon: $ICON_SOURCE"
    ICON_FLAT="/tmp/icon_flat_$$.png"
    sips -s format png "$ICON_SOURCE" --out "$ICON_FLAT" > /dev/null
    echo "   Converted to true PNG."
    ICON_TMP="/tmp/marquelind_icons_$$"
    ICONSET="$ICON_TMP/Assets.xcassets/AppIcon.appiconset"
    mkdir -p "$ICONSET"
@@ICON_RESIZES@@
    rm -f "$ICON_FLAT"
    cat > "$ICONSET/Contents.json" << 'CONTENTS_JSON'
@@CONTENTS_JSON@@
CONTENTS_JSON
    PARTIAL_PLIST="/tmp/partial_info_$$.plist"
    echo "   Compiling asset catalog with actool..."
    xcrun actool "$ICON_TMP/Assets.xcassets" --compile "$APP_PATH" --platform iphoneos \
        --minimum-deployment-target 14.0 --app-icon AppIcon \
        --output-partial-info-plist "$PARTIAL_PLIST" 2>&1 | grep -v '^$' || true
    if [ -f "$PARTIAL_PLIST" ]; then
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons~ipad" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Delete :CFBundleIconName" "$PLIST_PATH" 2>/dev/null || true
        /usr/libexec/PlistBuddy -c "Merge $PARTIAL_PLIST" "$PLIST_PATH"
        rm -f "$PARTIAL_PLIST"
        echo "✅ Assets.car generated and Info.plist updated."
    else
        echo "⚠️  actool did not produce a partial plist."
    fi
    rm -rf "$ICON_TMP"
else
    echo "⚠️  Warning: assets/icon.png not found. Skipping icon generation."
fi

echo "🔧 Fixing Info.plist for App Store Validation..."
sed -i '' '/^$/d' "$PLIST_PATH"
plutil -replace CFBundleIdentifier -string "$BUNDLE_ID" "$PLIST_PATH"
plutil -replace CFBundleDisplayName -string "$APP_NAME" "$PLIST_PATH"
echo "   Version $VERSION ($BUILD_NUMBER)"
plutil -replace CFBundleVersion -string "$BUILD_NUMBER" "$PLIST_PATH"
plutil -replace CFBundleShortVersionString -string "$VERSION" "$PLIST_PATH"
plutil -replace MinimumOSVersion -string "14.0" "$PLIST_PATH"
plutil -replace CFBundlePackageType -string "APPL" "$PLIST_PATH"
plutil -replace CFBundleSupportedPlatforms -json '["iPhoneOS"]' "$PLIST_PATH"
plutil -replace ITSAppUsesNonExemptEncryption -bool NO "$PLIST_PATH"
plutil -remove UILaunchStoryboardName "$PLIST_PATH" 2>/dev/null || true
plutil -replace UILaunchScreen -json '{"UIColorName":"LaunchBackgroundColor","UIImageName":"LaunchImage"}' "$PLIST_PATH"

SDK_VERSION=$(xcrun --sdk iphoneos --show-sdk-version)
SDK_BUILD=$(xcrun --sdk iphoneos --show-sdk-build-version)
XCODE_VERSION_RAW=$(xcodebuild -version | grep "Xcode" | awk '{print $2}')
XCODE_BUILD=$(xcodebuild -version | grep "Build version" | awk '{print $3}')
XCODE_MAJOR=$(echo "$XCODE_VERSION_RAW" | cut -d. -f1)
XCODE_MINOR=$(echo "$XCODE_VERSION_RAW" | cut -s -d. -f2)
DT_XCODE="${XCODE_MAJOR}${XCODE_MINOR:-0}0"
echo "   Detected Xcode: $XCODE_VERSION_RAW ($XCODE_BUILD) -> DTXcode: $DT_XCODE"
echo "   Detected SDK: iOS $SDK_VERSION ($SDK_BUILD)"
plutil -replace DTPlatformName -string "iphoneos" "$PLIST_PATH"
plutil -replace DTPlatformVersion -string "$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKName -string "iphoneos$SDK_VERSION" "$PLIST_PATH"
plutil -replace DTSDKBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTPlatformBuild -string "$SDK_BUILD" "$PLIST_PATH"
plutil -replace DTXcode -string "$DT_XCODE" "$PLIST_PATH"
plutil -replace DTXcodeBuild -string "$XCODE_BUILD" "$PLIST_PATH"
plutil -replace DTCompiler -string "com.apple.compilers.llvm.clang.1_0" "$PLIST_PATH"

NAMED_PROFILE="$HOME/Downloads/$APP_NAME.mobileprovision"
PROVISION_PROFILE=""
if [ -f "$NAMED_PROFILE" ]; then
    PROVISION_PROFILE="$NAMED_PROFILE"
    echo "📄 Using project profile from Downloads: $NAMED_PROFILE"
elif [ -n "$GLOBAL_PROFILE" ] && [ -f "$GLOBAL_PROFILE" ]; then
    PROVISION_PROFILE="$GLOBAL_PROFILE"
    echo "📄 Using global profile: $GLOBAL_PROFILE"
elif [ -f "embedded.mobileprovision" ]; then
    PROVISION_PROFILE="embedded.mobileprovision"
    echo "📄 Found embedded.mobileprovision in root"
else
    for candidate in ./*.mobileprovision; do
        if [ -f "$candidate" ]; then
            PROVISION_PROFILE="$candidate"
            echo "📄 Found profile: $PROVISION_PROFILE"
            break
        fi
    done
fi
if [ -z "$PROVISION_PROFILE" ]; then
    echo "❌  ERROR: No .mobileprovision file found. Signing will fail!"
    exit 1
fi
cp "$PROVISION_PROFILE" "$APP_PATH/embedded.mobileprovision"

echo "🧹 Removing stale assets from app bundle..."
CSS_COUNT=$(find "$APP_PATH/assets" -name "*.css" -type f 2>/dev/null | wc -l | tr -d ' ')
if [ "$CSS_COUNT" -gt 1 ]; then
    echo "   ⚠️  Found $CSS_COUNT CSS files - keeping only the newest"
    NEWEST_CSS=""
    while IFS= read -r -d '' css; do
        if [ -z "$NEWEST_CSS" ] || [ "$css" -nt "$NEWEST_CSS" ]; then
            NEWEST_CSS="$css"
        fi
    done < <(find "$APP_PATH/assets" -name "*.css" -type f -print0)
    while IFS= read -r -d '' css; do
        if [ "$css" != "$NEWEST_CSS" ]; then
            rm -f "$css"
        fi
    done < <(find "$APP_PATH/assets" -name "*.css" -type f -print0)
    echo "   ✅ Cleaned stale CSS files"
fi

echo "✍️  Signing with identity: $IDENTITY"
echo "   Entitlements: $ENTITLEMENTS"
if [ ! -f "$ENTITLEMENTS" ]; then
    echo "❌ Entitlements file not found at $ENTITLEMENTS"
    exit 1
fi
rm -rf "$APP_PATH/_CodeSignature"
codesign --force --deep --sign "$IDENTITY" --entitlements "$ENTITLEMENTS" --timestamp "$APP_PATH"
echo "🔍 Verifying signature..."
if ! codesign --verify --deep --strict --verbose=4 "$APP_PATH"; then
    echo "❌ Signature verification failed"
    exit 1
fi

echo "📦 Creating .ipa..."
rm -f "$OUTPUT_DIR/$IPA_NAME.ipa" "./$IPA_NAME.ipa"
(cd "$OUTPUT_DIR" && zip -qr "$IPA_NAME.ipa" Payload > /dev/null)
rm -rf "$OUTPUT_DIR/Payload"
echo "✅ Build Complete!"
echo "📂 IPA location: $OUTPUT_DIR/$IPA_NAME.ipa"
cd "$PROJECT_ROOT"
cp "$OUTPUT_DIR/$IPA_NAME.ipa" "./$IPA_NAME.ipa"
echo "✅ IPA copied to project root: ./$IPA_NAME.ipa"
open -R "./$IPA_NAME.ipa"
)SH";

constexpr std::string_view kReleaseTemplate = R"SH(#!/bin/bash

# build_android_release.sh - Build Signed Android App Bundle (AAB) for Google Play
set -e

PROJECT_NAME=@@PROJECT_NAME@@
# Signing: Marquelind passes these in from Accounts → Android upload key.
# Running this script by hand? Set them in the project's .env:
#   ANDROID_KEYSTORE_PATH      the upload keystore (.jks or .keystore)
#   ANDROID_KEYSTORE_PASSWORD  its password
#   ANDROID_KEY_ALIAS          optional, defaults to the project slug
#   ANDROID_KEY_PASSWORD       optional, defaults to the keystore password
DEFAULT_KEY_ALIAS=@@KEY_ALIAS@@
OLD_PACKAGE=@@OLD_PACKAGE@@
NEW_PACKAGE=@@NEW_PACKAGE@@
V_CODE=@@VERSION_CODE@@
V_NAME=@@VERSION@@
PROJECT_ROOT="$(pwd)"

KEYSTORE_PATH="${ANDROID_KEYSTORE_PATH:-}"
KEYSTORE_PATH="${KEYSTORE_PATH/#\~/$HOME}"
KEY_ALIAS="${ANDROID_KEY_ALIAS:-$DEFAULT_KEY_ALIAS}"
KEY_PASS="${ANDROID_KEYSTORE_PASSWORD:-}"
KEY_PASSWORD="${ANDROID_KEY_PASSWORD:-$KEY_PASS}"

@@NDK_LOOKUP@@
echo "🚀 Starting Android Release Build (AAB)..."
echo "NDK: $NDK_VERSION"

if [ -z "$NDK_VERSION" ]; then
    echo "❌ Android NDK not found in $ANDROID_HOME/ndk"
    echo "   Install it in Android Studio: SDK Manager → SDK Tools → NDK (Side by side)."
    exit 1
fi

DX_VERSION=$(dx --version 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) { n++; if (n == 2) { print $i; exit } } }')
LIB_VERSION=$(grep -A1 '^name = "dioxus"$' Cargo.lock 2>/dev/null | sed -n 2p | sed -e 's/version = //' -e 's/"//g')
if [ -n "$DX_VERSION" ] && [ -n "$LIB_VERSION" ] && [ "$DX_VERSION" != "$LIB_VERSION" ]; then
    echo "❌ dx is $DX_VERSION but this project uses dioxus $LIB_VERSION — they must match."
    echo "   Either move the project to dx's version:  cargo update -p dioxus --precise $DX_VERSION"
    echo "   or install the matching dx:               cargo install dioxus-cli --version $LIB_VERSION --locked"
    exit 1
fi

if [ -z "$KEYSTORE_PATH" ] || [ -z "$KEY_PASS" ]; then
    echo "❌ Android signing is not set up."
    echo "   In Marquelind: Accounts → Android upload key (the password stays in the Keychain)."
    echo "   Running this script by hand? Add to the project's .env:"
    echo "   ANDROID_KEYSTORE_PATH=/path/to/upload-keystore.jks"
    echo "   ANDROID_KEYSTORE_PASSWORD=<its password>"
    exit 1
fi

if [ ! -f "$KEYSTORE_PATH" ]; then
    echo "❌ Keystore not found: $KEYSTORE_PATH"
    echo "   Create an upload key with:"
    echo "   keytool -genkeypair -v -keystore \"$KEYSTORE_PATH\" -alias $KEY_ALIAS -keyalg RSA -keysize 2048 -validity 10000"
    exit 1
fi

echo "🧹 Cleaning previous release build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"

echo "📦 Running dx bundle..."
# dx's own last Gradle step may fail on duplicate icons; that is repaired below.
dx bundle --platform android --release || true
BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"
if [ ! -f "$GRADLE_FILE" ]; then
    echo "❌ dx bundle stopped before generating the Android project — see its error above."
    exit 1
fi

@@ICON_FUNCTION@@
echo "🎨 Fixing resources and icons..."
RES_DIR="$BUILD_DIR/app/src/main/res"
SOURCE_ICONS="manual_assets/android_icons"
if [ -d "$RES_DIR" ] && [ -d "$SOURCE_ICONS" ]; then
    replace_launcher_icons "$RES_DIR" "$SOURCE_ICONS"
    echo "✅ Icons updated."
else
    echo "⚠️  Warning: Resources directory not found."
fi

echo "🔧 Fixing Package Name..."
if [ -f "Dioxus.toml" ]; then
    sed -i '' -E @@TOML_VERSIONS_SED@@ "Dioxus.toml"
fi
echo "   Package: $NEW_PACKAGE"
echo "   Version: $V_NAME ($V_CODE)"

if grep -qF "$OLD_PACKAGE" "$GRADLE_FILE" || grep -q "versionCode" "$GRADLE_FILE"; then
    echo "   Updating build.gradle.kts..."
    sed -i '' @@PACKAGE_SED@@ "$GRADLE_FILE"
    sed -i '' -E @@GRADLE_VERSIONS_SED@@ "$GRADLE_FILE"
    find "$BUILD_DIR/app/src" \( -name "*.kt" -o -name "AndroidManifest.xml" \) -type f -exec sed -i '' @@PACKAGE_SED@@ {} +
    find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' @@LABEL_SED@@ {} +
fi

echo "✍️  Injecting Signing Configuration..."
if ! grep -q "signingConfigs" "$GRADLE_FILE"; then
    if grep -q "buildTypes {" "$GRADLE_FILE"; then
        echo "   Patching existing buildTypes..."
        # The passwords stay out of the file: Gradle reads them from its environment.
        MQ_STORE_FILE="$KEYSTORE_PATH" MQ_KEY_ALIAS="$KEY_ALIAS" awk '
            function kotlin_string(s,    out, i, c) {
                out = ""
                for (i = 1; i <= length(s); i++) {
                    c = substr(s, i, 1)
                    if (c == "\\" || c == "\"" || c == "$") out = out "\\"
                    out = out c
                }
                return "\"" out "\""
            }
            /buildTypes \{/ && !inserted {
                match($0, /^[ \t]*/)
                ind = substr($0, 1, RLENGTH)
                print ind "signingConfigs {"
                print ind "    create(\"release\") {"
                print ind "        storeFile = file(" kotlin_string(ENVIRON["MQ_STORE_FILE"]) ")"
                print ind "        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")"
                print ind "        keyAlias = " kotlin_string(ENVIRON["MQ_KEY_ALIAS"])
                print ind "        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")"
                print ind "    }"
                print ind "}"
                inserted = 1
            }
            { print }
            /getByName\("release"\) \{/ {
                match($0, /^[ \t]*/)
                print substr($0, 1, RLENGTH) "    signingConfig = signingConfigs.getByName(\"release\")"
            }
        ' "$GRADLE_FILE" > "$GRADLE_FILE.tmp"
        mv "$GRADLE_FILE.tmp" "$GRADLE_FILE"
    else
        echo "⚠️  Could not find buildTypes block."
    fi
else
    echo "ℹ️  Signing config appears already present."
fi
export ANDROID_KEYSTORE_PASSWORD="$KEY_PASS"
export ANDROID_KEY_PASSWORD="$KEY_PASSWORD"

echo "🏗️  Building Android App Bundle..."
cd "$BUILD_DIR"
./gradlew bundleRelease

# The signed universal bundle; a search would also find unsigned per-architecture ones.
OUTPUT_AAB="app/build/outputs/bundle/release/app-release.aab"
if [ -f "$OUTPUT_AAB" ]; then
    echo "✅ AAB Generated: $OUTPUT_AAB"
    cd "$PROJECT_ROOT"
    TARGET_NAME="${PROJECT_NAME}_release.aab"
    cp "$BUILD_DIR/$OUTPUT_AAB" "./$TARGET_NAME"
    echo "📦 Final Bundle copied to: ./$TARGET_NAME"
    echo "🔍 Verifying Signature..."
    VERIFY_OUTPUT=$(jarsigner -verify -verbose -certs "./$TARGET_NAME" 2>&1 || true)
    if echo "$VERIFY_OUTPUT" | grep -q "jar verified"; then
        echo "✅ Signature Verified!"
        echo "🎉 Ready for Google Play Console upload."
        open -R "./$TARGET_NAME"
        open "$PROJECT_ROOT"
    else
        echo "❌ Signature Verification FAILED."
        exit 1
    fi
else
    echo "❌ Build Failed: AAB not found in app/build/outputs/bundle/release/"
    ls -la "app/build/outputs/bundle/release/" 2>/dev/null || echo "(directory does not exist)"
    exit 1
fi
)SH";

constexpr std::string_view kAndroidTemplate = R"SH(#!/bin/bash

# Exit on error
set -e

PROJECT_NAME=@@PROJECT_NAME@@

@@NDK_LOOKUP@@
echo "=== Building Android APK ==="
echo "NDK: $NDK_VERSION"
echo ""

if ! dx bundle --platform android --release; then
    echo "⚠️ dx bundle failed. This is expected due to duplicate icons."
    echo "Attempting to resolve duplicate resources..."
fi

TARGET_RES="target/dx/$PROJECT_NAME/release/android/app/app/src/main/res"
SOURCE_ICONS="assets/icons/android"

if [ -d "$TARGET_RES" ] && [ -d "$SOURCE_ICONS" ]; then
    echo "🧹 Cleaning up ALL existing launcher icons in target..."
    find "$TARGET_RES" \( -name "ic_launcher.webp" -o -name "ic_launcher.png" -o -name "ic_launcher_round.webp" -o -name "ic_launcher_round.png" \) -type f -delete
    echo "📂 Copying correct icons from $SOURCE_ICONS..."
    cp -R "$SOURCE_ICONS/." "$TARGET_RES/"
else
    echo "❌ Target resources or source icons not found. Build may fail."
fi

echo "Resuming build with Gradle..."
cd "target/dx/$PROJECT_NAME/release/android/app"
./gradlew assembleRelease
cd - > /dev/null

echo ""
echo "✅ Build complete"
)SH";

constexpr std::string_view kApkTemplate = R"SH(#!/bin/bash

# build_apk.sh - Build Android APK (Debug/Installable) for @@APP_NAME_COMMENT@@
# Use this for local testing on a device/emulator

set -e

APP_NAME=@@APP_NAME@@
PROJECT_NAME=@@PROJECT_NAME@@
OLD_PACKAGE=@@OLD_PACKAGE@@
NEW_PACKAGE=@@NEW_PACKAGE@@
PROJECT_ROOT="$(pwd)"

@@NDK_LOOKUP@@
BUILD_TOOLS_HOME="$ANDROID_HOME/build-tools"
LATEST_BUILD_TOOLS=$(ls -1 "$BUILD_TOOLS_HOME" 2>/dev/null | sort -V | tail -n 1)
ZIPALIGN="$BUILD_TOOLS_HOME/$LATEST_BUILD_TOOLS/zipalign"
APKSIGNER="$BUILD_TOOLS_HOME/$LATEST_BUILD_TOOLS/apksigner"

echo "=== Building Android APK (Debug) for $PROJECT_NAME ==="
echo "NDK: $NDK_VERSION"
echo "Build Tools: $LATEST_BUILD_TOOLS"
echo ""

echo "🧹 Cleaning previous build..."
rm -rf "target/dx/$PROJECT_NAME/release/android"

dx build --platform android --release

BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"

@@ICON_FUNCTION@@
echo "🔧 Copying custom icons..."
replace_launcher_icons "$BUILD_DIR/app/src/main/res" "manual_assets/android_icons"
echo "✅ Icons copied successfully."

if grep -qF "$OLD_PACKAGE" "$GRADLE_FILE"; then
    echo "⚠️  Incorrect package name detected ($OLD_PACKAGE)."
    echo "🔧 Applying automatic fix to set package to: $NEW_PACKAGE"
    sed -i '' @@PACKAGE_SED@@ "$GRADLE_FILE"
    find "$BUILD_DIR/app/src" \( -name "*.kt" -o -name "AndroidManifest.xml" \) -type f -exec sed -i '' @@PACKAGE_SED@@ {} +
else
    echo "✅ Package name appears correct."
fi

echo "🔧 Ensuring App Name is '$APP_NAME'..."
find "$BUILD_DIR/app/src" -name "AndroidManifest.xml" -type f -exec sed -i '' @@LABEL_SED@@ {} +

echo "↻ Rebuilding with Gradle..."
cd "$BUILD_DIR"
./gradlew clean assembleDebug --configuration-cache
cd "$PROJECT_ROOT"
echo ""
echo "✅ Gradle Build complete"

# The most recently modified APK under target/dx, or nothing.
newest_apk() {
    local newest=""
    while IFS= read -r -d '' apk; do
        if [ -z "$newest" ] || [ "$apk" -nt "$newest" ]; then
            newest="$apk"
        fi
    done < <(find target/dx -name "*.apk" -type f -print0 2>/dev/null)
    echo "$newest"
}

GENERATED_APK=$(newest_apk)
SIGNED_APK=""
if [ -f "$GENERATED_APK" ]; then
    APK_DIR=$(dirname "$GENERATED_APK")
    ALIGNED_APK="$APK_DIR/app-aligned.apk"
    SIGNED_APK="$APK_DIR/$PROJECT_NAME-signed.apk"
    echo "🔧 Optimizing APK..."
    echo "  > Aligning..."
    rm -f "$ALIGNED_APK"
    "$ZIPALIGN" -v -p 4 "$GENERATED_APK" "$ALIGNED_APK" > /dev/null
    echo "  > Signing (v1 + v2)..."
    # The Android SDK's standard debug keystore and its documented password.
    "$APKSIGNER" sign --ks "$HOME/.android/debug.keystore" --ks-pass pass:android --key-pass pass:android --out "$SIGNED_APK" "$ALIGNED_APK"
    echo "  > Verifying..."
    "$APKSIGNER" verify "$SIGNED_APK"
    rm -f "$ALIGNED_APK"
    echo "✅ Signed APK created: $SIGNED_APK"
    touch "$SIGNED_APK"
fi

TARGET_APK="./$PROJECT_NAME-debug.apk"
if [ -n "$SIGNED_APK" ] && [ -f "$SIGNED_APK" ]; then
    cp "$SIGNED_APK" "$TARGET_APK"
    echo "📦 APK copied to: $TARGET_APK"
    open -R "$TARGET_APK"
    open "$(pwd)"
else
    LATEST_APK=$(newest_apk)
    if [ -n "$LATEST_APK" ]; then
        cp "$LATEST_APK" "$TARGET_APK"
        echo "📦 APK copied to: $TARGET_APK"
        open -R "$TARGET_APK"
        open "$(pwd)"
    fi
fi
)SH";

// The icon sizes of the iOS app icon set: file, pixels, idiom, scale, size in points.
struct IosIcon {
  std::string_view file;
  int pixels;
  std::string_view idiom, scale, size;
};
constexpr IosIcon kIosIcons[] = {
    {"Icon-20@2x.png", 40, "iphone", "2x", "20x20"},
    {"Icon-20@3x.png", 60, "iphone", "3x", "20x20"},
    {"Icon-29@2x.png", 58, "iphone", "2x", "29x29"},
    {"Icon-29@3x.png", 87, "iphone", "3x", "29x29"},
    {"Icon-40@2x.png", 80, "iphone", "2x", "40x40"},
    {"Icon-40@3x.png", 120, "iphone", "3x", "40x40"},
    {"Icon-60@2x.png", 120, "iphone", "2x", "60x60"},
    {"Icon-60@3x.png", 180, "iphone", "3x", "60x60"},
    {"Icon-ipad-20@1x.png", 20, "ipad", "1x", "20x20"},
    {"Icon-ipad-20@2x.png", 40, "ipad", "2x", "20x20"},
    {"Icon-ipad-29@1x.png", 29, "ipad", "1x", "29x29"},
    {"Icon-ipad-29@2x.png", 58, "ipad", "2x", "29x29"},
    {"Icon-ipad-40@1x.png", 40, "ipad", "1x", "40x40"},
    {"Icon-ipad-40@2x.png", 80, "ipad", "2x", "40x40"},
    {"Icon-ipad-76@1x.png", 76, "ipad", "1x", "76x76"},
    {"Icon-ipad-76@2x.png", 152, "ipad", "2x", "76x76"},
    {"Icon-ipad-83@2x.png", 167, "ipad", "2x", "83.5x83.5"},
    {"Icon-1024.png", 1024, "ios-marketing", "1x", "1024x1024"},
};

std::string icon_resizes() {
  std::string out;
  for (const IosIcon& icon : kIosIcons) {
    out += fmt::format("    sips -z {0} {0} \"$ICON_FLAT\" --out \"$ICONSET/{1}\" > /dev/null\n",
                       icon.pixels, icon.file);
  }
  out.pop_back();  // the template's own line end follows the mark
  return out;
}

std::string contents_json() {
  std::string out = "{\n  \"images\" : [\n";
  for (std::size_t i = 0; i < std::size(kIosIcons); ++i) {
    const IosIcon& icon = kIosIcons[i];
    out += fmt::format(
        "    {{\n      \"idiom\" : \"{}\",\n      \"scale\" : \"{}\",\n      \"size\" : \"{}\",\n"
        "      \"filename\" : \"{}\"\n    }}{}\n",
        icon.idiom, icon.scale, icon.size, icon.file, i + 1 < std::size(kIosIcons) ? "," : "");
  }
  out += "  ],\n  \"info\" : {\n    \"author\" : \"xcode\",\n    \"version\" : 1\n  }\n}";
  return out;
}

// A text for a comment line: line breaks and other control characters become
// spaces, so the text cannot leave the comment.
std::string comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// A literal text inside a basic sed pattern delimited by '/'. Control characters,
// which no package name holds, match as any character.
std::string sed_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += '.';
      continue;
    }
    if (std::string_view("\\/.[]*^$").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A literal text as the replacement of a sed substitution delimited by '/'.
std::string sed_replacement(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '/' || c == '&' || c == '\n') out += '\\';
    out += c;
  }
  return out;
}

// A TOML basic string for a text.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The IPA's file name stem: the app name without path separators, so that the
// name cannot point the script's file operations outside the project.
std::string ipa_stem(std::string_view app_name) {
  std::string out = replace_all(app_name, "/", "-");
  return out.empty() ? std::string("App") : out;
}

std::string fill(std::string_view tmpl, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out(tmpl);
  for (const auto& [mark, value] : values) out = replace_all(out, fmt::format("@@{}@@", mark), value);
  return out;
}

std::string with_header(std::string text) {
  constexpr std::string_view kShebang = "#!/bin/bash\n";
  const auto at = text.find(kShebang);
  if (at != std::string::npos) {
    text.insert(at + kShebang.size(), std::string(kScriptHeader) + "\n");
  }
  return text;
}

}  // namespace

bool has_product_marker(std::string_view text) {
  return text.find("Marquelind") != std::string_view::npos ||
         text.find("Framequill") != std::string_view::npos;
}

std::string shell_quote(std::string_view text) {
  return "'" + replace_all(text, "'", "'\\''") + "'";
}

std::vector<BuildScript> compose_build_scripts(const BuildInputs& in) {
  const std::string default_package = dx_default_package(in.project_slug);
  const std::string code = std::to_string(in.android_version_code);
  const std::string package_sed =
      shell_quote("s/" + sed_pattern(default_package) + "/" + sed_replacement(in.android_package) + "/g");
  const std::string label_sed = shell_quote("s/android:label=\"@string\\/app_name\"/android:label=\"" +
                                            sed_replacement(xml_attribute_escape(in.app_name)) + "\"/g");
  const std::string toml_sed = shell_quote(
      "s/version_code *= *[0-9]+/version_code = " + code + "/g; s/version_name *= *\"[^\"]*\"/version_name = " +
      sed_replacement(toml_string(in.version)) + "/g");
  const std::string gradle_sed = shell_quote(
      "s/versionCode *= *[0-9]+/versionCode = " + code + "/g; s/versionName *= *\"[^\"]*\"/versionName = " +
      sed_replacement(kotlin_string_literal(in.version)) + "/g");
  const std::string ndk(kNdkLookup);
  const std::string icons(kIconFunction);

  std::vector<BuildScript> scripts;
  scripts.push_back({kIosScript, fill(kIosTemplate, {
                                                        {"APP_NAME_COMMENT", comment_text(in.app_name)},
                                                        {"APP_NAME", shell_quote(in.app_name)},
                                                        {"BUNDLE_ID", shell_quote(in.ios_bundle_id)},
                                                        {"IDENTITY", shell_quote(in.signing_identity)},
                                                        {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                        {"BUILD_NUMBER", std::to_string(in.ios_build_number)},
                                                        {"VERSION", shell_quote(in.version)},
                                                        {"PROFILE", shell_quote(in.provisioning_profile)},
                                                        {"IPA_NAME", shell_quote(ipa_stem(in.app_name))},
                                                        {"ICON_RESIZES", icon_resizes()},
                                                        {"CONTENTS_JSON", contents_json()},
                                                    })});
  scripts.push_back({kReleaseScript, fill(kReleaseTemplate, {
                                                                {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                                {"KEY_ALIAS", shell_quote(unicode_lower(in.project_slug))},
                                                                {"OLD_PACKAGE", shell_quote(default_package)},
                                                                {"NEW_PACKAGE", shell_quote(in.android_package)},
                                                                {"VERSION_CODE", code},
                                                                {"VERSION", shell_quote(in.version)},
                                                                {"NDK_LOOKUP", ndk},
                                                                {"ICON_FUNCTION", icons},
                                                                {"TOML_VERSIONS_SED", toml_sed},
                                                                {"GRADLE_VERSIONS_SED", gradle_sed},
                                                                {"PACKAGE_SED", package_sed},
                                                                {"LABEL_SED", label_sed},
                                                            })});
  scripts.push_back({kAndroidScript, fill(kAndroidTemplate, {
                                                                {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                                {"NDK_LOOKUP", ndk},
                                                            })});
  scripts.push_back({kApkScript, fill(kApkTemplate, {
                                                        {"APP_NAME_COMMENT", comment_text(in.app_name)},
                                                        {"APP_NAME", shell_quote(in.app_name)},
                                                        {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                        {"OLD_PACKAGE", shell_quote(default_package)},
                                                        {"NEW_PACKAGE", shell_quote(in.android_package)},
                                                        {"NDK_LOOKUP", ndk},
                                                        {"ICON_FUNCTION", icons},
                                                        {"PACKAGE_SED", package_sed},
                                                        {"LABEL_SED", label_sed},
                                                    })});
  for (BuildScript& s : scripts) s.text = with_header(std::move(s.text));
  return scripts;
}

std::vector<std::string> write_build_scripts(const BuildInputs& inputs) {
  std::vector<std::string> written;
  if (!is_dioxus_project(inputs.project_dir) || !is_safe_path_component(inputs.project_slug)) {
    return written;
  }
  for (const BuildScript& script : compose_build_scripts(inputs)) {
    const fs::path path = inputs.project_dir / script.name;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(path, ec));
    if (exists) {
      // Only a script that names the product is ours to replace; anything else,
      // unmarked or not readable as text, belongs to the user.
      auto text = read_utf8_file(path);
      if (!text || !has_product_marker(*text)) continue;
    }
    // A new script can be run by hand; a replaced one keeps its permissions.
    const auto mode = exists ? std::nullopt : std::optional<fs::perms>(static_cast<fs::perms>(0755));
    if (write_file_atomic(path, script.text, mode)) written.emplace_back(script.name);
  }
  return written;
}

}  // namespace mq
